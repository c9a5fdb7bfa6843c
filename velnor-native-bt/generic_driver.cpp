/*
 * Takes one connected device from a requested speed to the bytes written to it. UpdateSpeed
 * initialises the device if needed, has its characteristics mapped, asks the command
 * implementation for the speed's chain and queues it; the executor then hands each command to
 * SendCommand, which looks up the target and writes. Initialisation that is not ready yet is tried
 * again by a one-shot timer, but discovery runs again only when a caller asks. Close raises
 * closed_, which both paths check before they do more work.
 */
#include "velnor-native-bt/generic_driver.h"

#include "velnor-native-bt/gatt_text.h"
#include "velnor-native-bt/upper_case.h"

namespace velnor::bt {

// The entry is copied, but the logger, clock and timers are held by reference and must outlive the
// driver. A null device is accepted: the ID then ends in "/" and discovery reports "Too early".
// createdTime_ starts the grace time that DiscoveryFailed measures.
GenericDriver::GenericDriver(Logger& logger, const DriverEntry& entry, const std::shared_ptr<Device>& device,
                             std::unique_ptr<CommandImplementation> implementation,
                             const DriverEnvironment& environment)
    : ID(entry.ID + "/" + (device ? device->Address : std::string())),
      logger_(logger),
      entry_(entry),
      device_(device),
      implementation_(std::move(implementation)),
      clock_(*environment.clock),
      timers_(*environment.timers),
      createdTime_(clock_.Now()) {}

GenericDriver::~GenericDriver() {
  Close();
  executor_.reset();
}

void GenericDriver::Start() {
  // A shared reference in the callback would form a cycle, driver to executor to callback to
  // driver, and the driver would never be destroyed. The executor is made before the first
  // initialisation, so the implementation can already queue chains there.
  std::weak_ptr<GenericDriver> weak = weak_from_this();
  executor_ = std::make_unique<DeviceInstructionExecutor>(
      *this, entry_.Config.UpdateLimitMilliseconds(), implementation_->ShouldSyncInstructionTransition(),
      implementation_->ShouldSyncInstructionWakeup(),
      [weak](const std::string& target, const std::vector<uint8_t>& payload) {
        if (auto self = weak.lock()) self->SendCommand(target, payload);
      },
      clock_);
  (void)InitialiseDevice();
}

void GenericDriver::LogString(const std::string& text) { logger_.LogString("[" + ID + "] " + text); }

void GenericDriver::ExitWithError(const std::string& text) { logger_.ExitWithError("[" + ID + "] " + text); }

bool GenericDriver::InitialiseDevice() {
  // This lock is not recursive and is held while the implementation runs, so an implementation
  // must not call InitialiseDevice or UpdateSpeed from its own initialisation; FindCharacteristics
  // takes a later lock and is allowed. There are three outcomes: ready is final, an error is
  // logged and arms no timer, and neither of the two arms a retry in one second. After an error
  // the next call tries again.
  std::lock_guard lock(init_mu_);
  if (initialised_) return true;
  if (closed_) return false;
  auto [ready, err] = implementation_->InitialiseDevice(*this);
  if (ready) {
    LogString("Device Initialisation Completed");
    initialised_ = true;
    return true;
  }
  if (err) {
    logger_.LogString("Error: " + err.Text());
    return false;
  }
  ArmRetry();
  return false;
}

void GenericDriver::ArmRetry() {
  std::shared_ptr<OneShotTimer> replaced;
  {
    // Close sets closed_ under this same lock, so either the check below sees it or Close finds
    // the new timer and stops it. No retry can be armed behind its back.
    std::lock_guard lock(timer_mu_);
    if (closed_) return;
    replaced = std::move(timer_);
    const uint64_t id = ++timer_id_;
    std::weak_ptr<GenericDriver> weak = weak_from_this();
    timer_ = timers_.AfterFunc(kInitialiseRetry, [weak, id] {
      if (auto self = weak.lock()) self->RetryFired(id);
    });
  }
  // Stopped outside timer_mu_, because RetryFired takes that lock too.
  if (replaced) replaced->Stop();
}

void GenericDriver::RetryFired(uint64_t id) {
  {
    std::lock_guard lock(timer_mu_);
    // A replaced timer may still fire late. If timer 4 fires after timer 5 was armed, the numbers
    // differ and timer 5 stays in place to be stopped by Close.
    if (timer_id_ == id) timer_.reset();
    if (closed_) return;  // a retry due after Close does nothing
  }
  (void)InitialiseDevice();
}

bool GenericDriver::RetryArmed() const {
  std::lock_guard lock(timer_mu_);
  return timer_ != nullptr;
}

bool GenericDriver::UpdateSpeed(int64_t speed) {
  if (closed_) return false;
  if (!InitialiseDevice()) {
    LogString("Failed to initialise device");
    return false;
  }
  // True also for a partial map, so speeds whose targets are mapped can play while other keys are
  // still missing.
  if (!FindCharacteristics()) {
    LogString("Target characteristics not yet available");
    return false;
  }
  auto [chain, err] = implementation_->SpeedToDeviceInstruction(*this, speed);
  // The error and the chain are judged separately: an unknown speed logs both lines, and an error
  // that comes with a chain does not keep it from playing.
  if (err) LogString("Error: " + err.Text());
  if (!chain) {
    LogString("Error: Instruction not registered for speed: " + std::to_string(speed));
    return false;
  }
  // A stop is never swallowed: it plays each time it is asked for, at once.
  if (speed == 0) return executor_->QueueStop(std::move(chain));
  return ExecuteInstruction(std::move(chain));
}

bool GenericDriver::ExecuteInstruction(std::shared_ptr<DeviceInstructionChain> chain) {
  return executor_->QueueInstruction(std::move(chain));
}

bool GenericDriver::FoundCharacteristics() const {
  std::lock_guard lock(chars_mu_);
  return found_;
}

std::optional<Characteristic> GenericDriver::MappedCharacteristic(const std::string& key) const {
  std::lock_guard lock(chars_mu_);
  auto it = characteristics_.find(key);
  if (it == characteristics_.end()) return std::nullopt;
  return it->second;
}

void GenericDriver::DiscoveryFailed(const std::shared_ptr<Device>& host) {
  // The grace time must be exceeded: a failure 4 seconds after creation leaves the device
  // connected, one after 6 seconds disconnects it. The second test skips a device that is already
  // detached.
  if (clock_.Now() - createdTime_ > kDisconnectAfter && host->BLEDevice()) host->Disconnect();
}

bool GenericDriver::Publish(std::map<std::string, Characteristic> mapped) {
  std::lock_guard lock(chars_mu_);
  // Close sets closed_ before it takes this lock to empty the map. A mapping published late is
  // therefore either refused here or swept out by Close.
  if (closed_) return false;
  for (auto& [key, characteristic] : mapped) characteristics_.insert_or_assign(key, std::move(characteristic));
  // The mapped keys all come from the configured ones, so comparing sizes is enough: one mapped
  // key of two gives 1 >= 2, and found_ stays false.
  if (characteristics_.size() >= entry_.Config.GATTCharacteristicID.size()) found_ = true;
  return found_;
}

bool GenericDriver::FindCharacteristics() {
  std::lock_guard discovering(discover_mu_);
  // Checked under the discovery lock, so a caller that waited for another's pass uses its result
  // instead of discovering again.
  if (FoundCharacteristics()) return true;
  if (closed_) return false;
  std::shared_ptr<Device> host = device_.lock();
  if (!host) {
    LogString("Device is not present. Too early");
    return false;
  }
  std::shared_ptr<bluetooth::Device> ble = host->BLEDevice();
  if (!ble) {
    LogString("BLE Device is not present. Too early");
    return false;
  }
  // A partial map is not rediscovered over the air at every request.
  if (last_partial_pass_ && clock_.Now() - *last_partial_pass_ < kRediscoverInterval) return true;

  auto [services, services_err] = ble->DiscoverServices(entry_.Services);
  if (services_err) {
    LogString("Error: Failed to discover service: " + services_err.Text());
    DiscoveryFailed(host);
    return false;
  }
  LogString("Discovered Services: " + ServiceListText(services));
  const auto& configured = entry_.Config.GATTCharacteristicID;
  const auto& with_response = entry_.DeviceFlags.WriteWithResponseCharacteristic;
  for (auto& service : services) {
    auto [characteristics, err] = service.DiscoverCharacteristics({});
    if (err) {
      LogString("Error: Failed to characteristics: " + err.Text());
      DiscoveryFailed(host);
      return false;
    }
    LogString("Discovered Characteristics: " + CharacteristicListText(characteristics));
    std::map<std::string, Characteristic> mapped;
    for (const auto& characteristic : characteristics) {
      const std::string uuid = UpperCase(characteristic.String());
      for (const auto& [key, fragment] : configured) {
        // The fragment may match anywhere in the UUID, its tail included: "fff" also matches
        // 0000aaaa-0000-1000-8000-00805f9b3fff. Several matches overwrite one another, in this
        // service and across services, so the last one discovered stays.
        if (uuid.find(UpperCase(fragment)) == std::string::npos) continue;
        // A key that the flags do not name is written without response.
        const bool wwr = with_response.count(key) > 0 && with_response.at(key);
        LogString("Mapped Characteristic: " + key + " => " + CharacteristicIdentity(characteristic) +
                  " (wwrCharFlag:" + (wwr ? "true" : "false") + ")");
        mapped.insert_or_assign(key, Characteristic(characteristic, wwr, host));
      }
    }
    // Published service by service, so what was mapped stays usable when a later service fails.
    if (Publish(std::move(mapped))) LogString("All Characteristics Found. Device Ready.");
  }
  // Reached only by a pass without errors. A failed pass sets no time, so the next request
  // discovers again at once.
  if (!FoundCharacteristics()) last_partial_pass_ = clock_.Now();
  return true;
}

void GenericDriver::SendCommand(const std::string& target, const std::vector<uint8_t>& payload) {
  // Once a lost link has closed the driver, the remaining commands end here without a log line:
  // five failing writes in a row leave one error, not five.
  if (closed_) return;
  std::optional<Characteristic> characteristic = MappedCharacteristic(target);
  if (!characteristic) {
    LogString("Error: Could not write command. Target characteristic unknown: " + target);
    return;
  }
  Error err = characteristic->Write(payload);
  if (!err) return;
  LogString("Error: Could not write command: " + err.Text());
  DisconnectOnLostConnection(err);
}

bool GenericDriver::DisconnectOnLostConnection(const Error& err) {
  if (!IsLostConnection(err)) return false;
  std::shared_ptr<Device> host = device_.lock();
  if (!host || !host->BLEDevice()) return false;
  host->Disconnect();
  return true;
}

void GenericDriver::Close() {
  std::shared_ptr<OneShotTimer> timer;
  {
    std::lock_guard lock(timer_mu_);
    // The exchange lets one caller through; later calls return at once. The retry is stopped first
    // and the executor next, so neither should need the characteristics released at the end.
    if (closed_.exchange(true)) return;
    timer = std::move(timer_);
  }
  if (timer) timer->Stop();
  if (executor_) executor_->Finish();
  std::map<std::string, Characteristic> released;
  {
    std::lock_guard lock(chars_mu_);
    released.swap(characteristics_);  // the runtime objects go with them, outside the lock
  }
}

std::shared_ptr<GenericDriver> NewGenericDriverWithCommandImplementation(
    Logger& logger, const DriverEntry& entry, const std::shared_ptr<Device>& device,
    std::unique_ptr<CommandImplementation> implementation, const DriverEnvironment& environment) {
  auto driver = std::make_shared<GenericDriver>(logger, entry, device, std::move(implementation), environment);
  // Kept out of the constructor, where weak_from_this is still empty and the callbacks would never
  // reach the driver. The driver is returned even when this first initialisation fails.
  driver->Start();
  return driver;
}

std::shared_ptr<GenericDriver> NewGenericDriver(Logger& logger, const DriverEntry& entry,
                                                const std::shared_ptr<Device>& device,
                                                const DriverEnvironment& environment) {
  auto implementation = std::make_unique<GenericCommandImplementation>();
  implementation->SpeedInstructionLookup = CopySpeedInstructionChains(entry.Config.SpeedInstructionChains);
  implementation->SyncInstructionTransition = entry.DeviceFlags.OverrideInstructionTransition;
  implementation->SyncInstructionWakeup = entry.DeviceFlags.OverrideInstructionWakeup;
  return NewGenericDriverWithCommandImplementation(logger, entry, device, std::move(implementation), environment);
}

}  // namespace velnor::bt
