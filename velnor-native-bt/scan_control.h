#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "bluetooth/adapter.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/task_group.h"

namespace velnor::bt {

// Starting and stopping scans, for the client ("BT_DISCOVER",
// "BT_DISCOVER_STOP") and for the host itself (while a wanted device has not
// been found). The scanning flags are read and written only under the lock
// "ScanStopStart"; each scan has a generation of its own, so a scan that ends
// never clears the flags of a newer one.
class ScanControl {
 public:
  struct Hooks {
    // Every advertisement, on the runtime's event threads.
    std::function<void(const bluetooth::ScanResult&)> discovered;
    // True when no wanted or to-be-verified device lacks its host Device; an
    // internal stop passes only then.
    std::function<bool()> satisfied;
    // Once, when the adapter has been enabled.
    std::function<void(bluetooth::Adapter&)> enabled;
  };

  // `adapter` null: the first use ends the process through ExitWithError.
  ScanControl(Logger& logger, std::mutex& scanStopStart, bluetooth::Adapter* adapter, Hooks hooks);
  // Stops a running scan and waits for the scan tasks.
  ~ScanControl();
  ScanControl(const ScanControl&) = delete;
  ScanControl& operator=(const ScanControl&) = delete;

  // Starts a scan unless one runs, and returns once its watcher has started
  // (or could not), so that a stop right after it always finds the watcher.
  void BeginDiscovery(bool clientInitiated);
  // Stops the scan; an internal request never stops a client's scan, nor one
  // that a wanted device still needs.
  void CancelDiscovery(bool clientRequested);

  bool ScanInProgress();
  bool ScanInProgressClientInitiated();

  // How long a new scan waits for the watcher of a stopped one to finish.
  std::chrono::milliseconds OldWatcherWait{3000};

 private:
  bluetooth::Adapter* GetAdapterLocked();
  void ScanTask(uint64_t generation, bool clientInitiated, std::function<void(bool)> startedOrNot);

  Logger& logger_;
  std::mutex& scanStopStart_;
  bluetooth::Adapter* const adapter_;
  const Hooks hooks_;

  // Under scanStopStart_.
  bool AdapterEnabled = false;
  bool ScanInProgress_ = false;
  bool ScanInProgressClientInitiated_ = false;
  uint64_t generation_ = 0;

  // Scans inside the adapter's Scan, under their own lock.
  std::mutex watchers_mu_;
  std::condition_variable watchers_cv_;
  int watchers_ = 0;

  TaskGroup tasks_;
};

}  // namespace velnor::bt
