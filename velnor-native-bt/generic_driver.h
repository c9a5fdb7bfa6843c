#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velnor-core/clock.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/command_implementation.h"
#include "velnor-native-bt/device_instruction_executor.h"
#include "velnor-native-bt/driver_characteristic.h"
#include "velnor-native-bt/driver_entry.h"
#include "velnor-native-bt/driver_instance.h"
#include "velnor-native-bt/host_device.h"
#include "velnor-native-bt/timer_service.h"

namespace velnor::bt {

// What a driver takes from its surroundings besides its logger.
struct DriverEnvironment {
  Clock* clock = &SystemClock();
  TimerService* timers = &SystemTimers();
};

// The driver of one connected device: finds its characteristics by the UUID
// fragments of its driver entry, initialises the device through its command
// implementation, plays each speed level's chain on its executor, writes the
// commands the executor hands it, and disconnects the device when writes or
// discoveries fail on the connection.
//
// Always owned by a shared_ptr; the executor's writes and the retry timer hold
// it only weakly and take a shared reference for each call, so a write or a
// retry that comes after the record has dropped the driver does nothing.
//
// Locks, taken in this order: the initialisation lock (one InitialiseDevice
// at a time), the discovery lock (one discovery at a time, held across its
// waits), then the short locks: the characteristic map's (never held across
// a write or a wait: a write copies its characteristic and writes outside it)
// and the timer's. Close takes only the short ones, so it is safe from within
// the driver's own initialisation, discovery and writes.
class GenericDriver final : public DriverInstance, public Logger, public std::enable_shared_from_this<GenericDriver> {
 public:
  // Discovery errors this long after creation disconnect the device.
  static constexpr Clock::duration kDisconnectAfter = std::chrono::seconds(5);
  static constexpr Clock::duration kInitialiseRetry = std::chrono::seconds(1);
  // A discovery that left keys unmapped is run again no sooner than this.
  static constexpr Clock::duration kRediscoverInterval = std::chrono::seconds(3);

  // Use NewGenericDriverWithCommandImplementation.
  GenericDriver(Logger& logger, const DriverEntry& entry, const std::shared_ptr<Device>& device,
                std::unique_ptr<CommandImplementation> implementation, const DriverEnvironment& environment);
  ~GenericDriver() override;
  GenericDriver(const GenericDriver&) = delete;
  GenericDriver& operator=(const GenericDriver&) = delete;

  // "<entry ID>/<address>".
  const std::string ID;

  const DriverEntry& Entry() const { return entry_; }
  CommandImplementation& Implementation() { return *implementation_; }
  DeviceInstructionExecutor& InstructionExecutor() { return *executor_; }
  Clock& DriverClock() { return clock_; }
  // The host Device, while it exists.
  std::shared_ptr<Device> HostDevice() const { return device_.lock(); }

  // Whether the device is initialised (trying once more when not).
  bool InitialiseDevice();
  bool UpdateSpeed(int64_t speed) override;
  // Whether a discovery pass ran without error (or everything was found).
  bool FindCharacteristics();
  bool ExecuteInstruction(std::shared_ptr<DeviceInstructionChain> chain);
  // The executor's execute function.
  void SendCommand(const std::string& target, const std::vector<uint8_t>& payload);
  void Close() override;

  // A copy of the characteristic mapped under the key, or none.
  std::optional<Characteristic> MappedCharacteristic(const std::string& key) const;
  // Disconnects the host Device when the error means a lost connection and the
  // device is still attached; whether it did.
  bool DisconnectOnLostConnection(const Error& err);

  bool DeviceInitialised() const { return initialised_; }
  bool FoundCharacteristics() const;
  bool Closed() const { return closed_; }
  // Timers armed for a retry and not yet fired or stopped.
  bool RetryArmed() const;

  // Logger: the driver's lines carry "[<ID>] ".
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override { return logger_.ShouldLogDebug(); }
  bool ShouldLogTrace() const override { return logger_.ShouldLogTrace(); }

 private:
  friend std::shared_ptr<GenericDriver> NewGenericDriverWithCommandImplementation(
      Logger&, const DriverEntry&, const std::shared_ptr<Device>&, std::unique_ptr<CommandImplementation>,
      const DriverEnvironment&);

  void Start();
  void ArmRetry();
  void RetryFired(uint64_t id);
  // A failed discovery step: disconnects once the grace time has passed.
  void DiscoveryFailed(const std::shared_ptr<Device>& host);
  // Merges one service's mapping; whether every configured key is mapped.
  bool Publish(std::map<std::string, Characteristic> mapped);

  Logger& logger_;
  const DriverEntry entry_;
  const std::weak_ptr<Device> device_;
  const std::unique_ptr<CommandImplementation> implementation_;
  Clock& clock_;
  TimerService& timers_;
  const Clock::time_point createdTime_;

  std::mutex init_mu_;  // one initialisation at a time
  std::atomic<bool> initialised_{false};

  std::mutex discover_mu_;  // one discovery at a time
  std::optional<Clock::time_point> last_partial_pass_;  // guarded by discover_mu_

  mutable std::mutex chars_mu_;  // guards characteristics_ and found_
  std::map<std::string, Characteristic> characteristics_;
  bool found_ = false;

  mutable std::mutex timer_mu_;  // guards timer_ and timer_id_
  std::shared_ptr<OneShotTimer> timer_;
  uint64_t timer_id_ = 0;
  std::atomic<bool> closed_{false};

  // Last: destroyed first, while the rest it may log through still stands.
  std::unique_ptr<DeviceInstructionExecutor> executor_;
};

// The driver of an ordinary entry: its chains by speed and its option
// overrides. Initialises itself once before it returns.
std::shared_ptr<GenericDriver> NewGenericDriver(Logger& logger, const DriverEntry& entry,
                                                const std::shared_ptr<Device>& device,
                                                const DriverEnvironment& environment = {});
std::shared_ptr<GenericDriver> NewGenericDriverWithCommandImplementation(
    Logger& logger, const DriverEntry& entry, const std::shared_ptr<Device>& device,
    std::unique_ptr<CommandImplementation> implementation, const DriverEnvironment& environment = {});

}  // namespace velnor::bt
