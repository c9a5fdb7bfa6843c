#include "velnor-native-bt/scan_control.h"

#include <future>

#include "bluetooth/errors.h"

namespace velnor::bt {

ScanControl::ScanControl(Logger& logger, std::mutex& scanStopStart, bluetooth::Adapter* adapter, Hooks hooks)
    : logger_(logger), scanStopStart_(scanStopStart), adapter_(adapter), hooks_(std::move(hooks)) {}

ScanControl::~ScanControl() {
  {
    std::lock_guard lock(scanStopStart_);
    if (adapter_ && AdapterEnabled) (void)adapter_->StopScan();
    ScanInProgress_ = ScanInProgressClientInitiated_ = false;
    ++generation_;
  }
  tasks_.Wait();
}

bool ScanControl::ScanInProgress() {
  std::lock_guard lock(scanStopStart_);
  return ScanInProgress_;
}

bool ScanControl::ScanInProgressClientInitiated() {
  std::lock_guard lock(scanStopStart_);
  return ScanInProgressClientInitiated_;
}

bluetooth::Adapter* ScanControl::GetAdapterLocked() {
  if (AdapterEnabled) return adapter_;
  if (!adapter_) {
    logger_.ExitWithError("Panic: BLE Adapter Not Set. GetAdapter() called too early");
    return nullptr;
  }
  if (Error err = adapter_->Enable()) {
    logger_.LogString("BLE Adapter: Disabled");
    logger_.LogString("Error: " + err.Text());
    return nullptr;
  }
  AdapterEnabled = true;
  if (hooks_.enabled) hooks_.enabled(*adapter_);
  return adapter_;
}

void ScanControl::BeginDiscovery(bool clientInitiated) {
  std::unique_lock lock(scanStopStart_);
  if (ScanInProgress_) {
    logger_.LogString("Scan already in-progress. Ignoring request.");
    return;
  }
  logger_.LogString("Scan starting...");
  // The scan task works under this holding of the lock, which is kept until
  // its watcher runs: a stop in between would find no watcher to stop.
  auto started = std::make_shared<std::promise<bool>>();
  auto outcome = started->get_future();
  const uint64_t generation = ++generation_;
  tasks_.Go([this, generation, clientInitiated, started] {
    ScanTask(generation, clientInitiated, [started](bool ok) { started->set_value(ok); });
  });
  outcome.wait();
}

void ScanControl::ScanTask(uint64_t generation, bool clientInitiated, std::function<void(bool)> startedOrNot) {
  // Until startedOrNot runs, BeginDiscovery holds "ScanStopStart" for us.
  bluetooth::Adapter* adapter = GetAdapterLocked();
  if (!adapter) {
    startedOrNot(false);
    return;
  }
  {
    // A watcher that is still stopping would refuse the new scan.
    std::unique_lock wlock(watchers_mu_);
    watchers_cv_.wait_for(wlock, OldWatcherWait, [&] { return watchers_ == 0; });
    ++watchers_;
  }
  ScanInProgress_ = true;
  ScanInProgressClientInitiated_ = clientInitiated;

  bool reported = false;
  Error err = adapter->Scan([this](bluetooth::Adapter&, const bluetooth::ScanResult& result) {
    if (hooks_.discovered) hooks_.discovered(result);
  },
                            [&](const Error& startErr) {
                              if (startErr) {
                                // Still under the caller's holding of the lock.
                                logger_.LogString("Error: " + startErr.Text());
                                if (generation_ == generation) ScanInProgress_ = ScanInProgressClientInitiated_ = false;
                              }
                              reported = true;
                              startedOrNot(!startErr);
                            });
  if (!reported) startedOrNot(false);
  {
    std::lock_guard wlock(watchers_mu_);
    --watchers_;
    watchers_cv_.notify_all();
  }
  if (err) return;  // the flags were settled when the start failed
  std::lock_guard lock(scanStopStart_);
  if (generation_ == generation) ScanInProgress_ = ScanInProgressClientInitiated_ = false;
}

void ScanControl::CancelDiscovery(bool clientRequested) {
  std::lock_guard lock(scanStopStart_);
  if (!ScanInProgress_) {
    if (clientRequested) logger_.LogString("Scan not running. Ignoring request.");
    return;
  }
  if (ScanInProgressClientInitiated_ && !clientRequested) return;
  if (!clientRequested && hooks_.satisfied && !hooks_.satisfied()) return;
  logger_.LogString("Scan Stopping...");
  bluetooth::Adapter* adapter = GetAdapterLocked();
  if (!adapter) {
    ScanInProgress_ = ScanInProgressClientInitiated_ = false;
    return;
  }
  Error err = adapter->StopScan();
  if (!err || err == bluetooth::ErrNoScanInProgress) {
    // The watcher stops, or there was none: either way no scan is left.
    ScanInProgress_ = ScanInProgressClientInitiated_ = false;
    ++generation_;
  }
  if (err) {
    logger_.LogString("Error: " + err.Text());
  } else {
    logger_.LogString("Scan Stopped");
  }
}

}  // namespace velnor::bt
