/*
 * Turns the extension's messages into scans, connections and speed changes. A message goes from
 * HandleNextMessage through Route to a handler, and the handlers meet in the device registry.
 * Ordinary speeds and the pause travel through a device's lane, which keeps their order, while
 * StopDevices goes straight to the drivers. CreatePackageValues has to run before Init and before
 * a message is routed, because the handlers use the registry without checking for it.
 */
#include "velnor-native-bt/bt_host_service.h"
#include "velnor-native-bt/upper_case.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "velnor-core/sprintf.h"
#include "velnor-native-bt/generic_driver.h"
#include "velnor-native-bt/speed_request.h"

namespace velnor::bt {

const std::string brandName = "Standard";

// options_ is declared ahead of clock_ and timers_ and has to stay there: both are initialised
// from it, after the parameter itself has been moved away.
BTNativeMessagingHostService::BTNativeMessagingHostService(host::NativeMessagingHostService& service,
                                                           bluetooth::Adapter* adapter, BTHostOptions options)
    : Service(service),
      Adapter(adapter),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock()),
      timers_(options_.timers ? *options_.timers : SystemTimers()) {
  if (!options_.connect) {
    options_.connect = [adapter](const bluetooth::Address& address, const bluetooth::ConnectionSettings& settings) {
      return adapter->Connect(address, settings);
    };
  }
  // The hooks run later and reach the host through `this`. Until CreatePackageValues has made a
  // registry there is no wish to fulfil, so the second hook answers that the scan is satisfied.
  scans_ = std::make_unique<ScanControl>(
      Service, Service.GetLock("ScanStopStart"), adapter,
      ScanControl::Hooks{[this](const bluetooth::ScanResult& r) { DeviceDiscovered(r); },
                         [this] { return !deviceRegistry || deviceRegistry->CheckSatisfied(); },
                         [this](bluetooth::Adapter& a) { InstallAdapterHandler(a); }});
}

// fn runs with the record's mutex held, and that mutex is not recursive: fn must not come back
// here with the same record.
void BTNativeMessagingHostService::WhileAlive(const std::weak_ptr<Alive>& alive, const std::function<void()>& fn) {
  auto a = alive.lock();
  if (!a) return;
  std::lock_guard lock(a->mu);
  if (a->alive) fn();
}

// The flag goes down first, so that a timer firing from now on starts no new work. Scans are
// cancelled before the waits, and expiry_ and scans_ go only after them, since tasks may still use
// both. The last wait takes in tasks that joined the group after the first one.
BTNativeMessagingHostService::~BTNativeMessagingHostService() {
  {
    std::lock_guard lock(alive_->mu);
    alive_->alive = false;
  }
  scans_->CancelDiscovery(true);
  tasks_.Wait();
  lanes_.Wait();
  expiry_.reset();
  scans_.reset();
  tasks_.Wait();
}

void BTNativeMessagingHostService::WaitForTasks() {
  tasks_.Wait();
  lanes_.Wait();
}

void BTNativeMessagingHostService::CreatePackageValues() { CreatePackageValues(NewDeviceNameCache(Service)); }

// The order matters: the lookup is built on a reference to the driver registry, and the expiry
// callback dereferences the device registry.
void BTNativeMessagingHostService::CreatePackageValues(std::shared_ptr<DeviceNameCache> cache) {
  deviceNameCache = std::move(cache);
  deviceRegistry = NewDeviceRegistry(Service, clock_);
  driverRegistry = NewDriverRegistry(Service);
  deviceDriverLookup = NewDeviceDriverLookup(*driverRegistry, Service, deviceNameCache);
  expiry_ = std::make_unique<SeenExpiry>(timers_, clock_,
                                         [this](const std::string& address) { deviceRegistry->RemoveSeenAddress(address); });
  expiry_->Lifetime = options_.SeenLifetime;
}

void BTNativeMessagingHostService::Init() {
  // The service counts as inactive while no device is present in the registry.
  Service.CheckServiceInactive = [this] { return deviceRegistry->GetPresentDevices().empty(); };
  SendMessage(BuildBrandingMessage(brandName));
  Service.Init();
}

// The result of the send is dropped, so an event that cannot be written is lost without a word
// here.
void BTNativeMessagingHostService::SendMessage(const BTServiceMessage& message) { (void)Service.Send(message); }

void BTNativeMessagingHostService::HandleNextMessage() {
  BTServiceMessage message;
  // A failed receive and a message with neither action nor text both end the pass before the log
  // line.
  if (Service.Receive(message) || message.IsEmpty()) return;
  Service.LogString("Message Received");
  Route(message);
}

void BTNativeMessagingHostService::StartIncomingMessageRoutine() {
  for (;;) HandleNextMessage();
}

void BTNativeMessagingHostService::Route(const BTServiceMessage& message) {
  static const std::string kActions[] = {"BT_DISCOVER", "BT_DISCOVER_STOP", "BT_CONNECT", "BT_DISCONNECT",
                                         "BT_SEND_SPEED", "BT_PAUSE", "BT_RESUME", "BT_SHUTDOWN"};
  const std::string& action = message.Action;
  // The final else of the chain below is the shutdown. This test keeps an unknown action from
  // reaching it, and a name added to the list needs a branch of its own for the same reason.
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    Service.LogString("Unknown Action Received: " + action);
    return;
  }
  Service.LogString("[NativeMessagingHost] Executing Action: " + action);
  if (action == "BT_DISCOVER") {
    BeginDiscovery(true);
  } else if (action == "BT_DISCOVER_STOP") {
    CancelDiscovery(true);
  } else if (action == "BT_CONNECT") {
    ConnectDevice(message.Message);
  } else if (action == "BT_DISCONNECT") {
    DisconnectDevice(message.Message);
  } else if (action == "BT_SEND_SPEED") {
    RouteActionSendSpeed(message);
  } else if (action == "BT_PAUSE") {
    PauseDevices();
  } else if (action == "BT_RESUME") {
    ResumeDevices();
  } else {
    RouteActionShutdown();
  }
}

void BTNativeMessagingHostService::RouteActionShutdown() {
  Service.LogString("Shutdown requested by client. Exiting...");
  // The extension asked for it: the devices are left as they are.
  shutdownRequested_ = true;
  Service.Exit(0);
}

void BTNativeMessagingHostService::RouteActionSendSpeed(const BTServiceMessage& message) {
  SpeedRequest request = ReadSpeedRequest(message, Service);
  for (const auto& address : request.Addresses) SetDeviceSpeed(address, request.Speed);
}

void BTNativeMessagingHostService::SetDeviceSpeed(const std::string& requested, int64_t speed) {
  // Registry entries are found by the upper-case address, so "c0:ff" and "C0:FF" mean the same
  // device.
  const std::string address = UpperCase(requested);
  // A speed that arrives during a pause is dropped, not queued: resuming does not bring it back.
  if (DevicesPaused) {
    Service.LogString(Sprintf("[DeviceInfo] PAUSED - Device: %s, Speed: %lld", address.c_str(),
                              static_cast<long long>(speed)));
    return;
  }
  Service.LogString(
      Sprintf("[DeviceInfo] Device: %s, Speed: %lld", address.c_str(), static_cast<long long>(speed)));
  // One lookup: the record found is the one the speed goes to.
  auto entry = deviceRegistry->GetEntry(address);
  if (!entry || !entry->Device) {
    // Only the address goes along. The speed is not queued for the time after the connection.
    ConnectDevice(address, true);
    return;
  }
  lanes_.Submit(entry->Device, speed);
}

void BTNativeMessagingHostService::PauseDevices() {
  DevicesPaused = true;
  // Through each device's lane, behind the speeds already asked for, so that
  // none of them lands after the pause.
  for (const auto& device : deviceRegistry->GetPresentDevices()) {
    if (device->BLEDevice()) lanes_.Submit(device, 0);
  }
}

void BTNativeMessagingHostService::StopDevices() {
  // Runs once in the host's life: a second caller waits until the first is done and then does
  // nothing.
  std::call_once(stopped_, [this] {
    if (!deviceRegistry) return;
    std::vector<std::shared_ptr<GenericDriver>> stopping;
    bool any = false;
    for (const auto& device : deviceRegistry->GetPresentDevices()) {
      if (!device->BLEDevice() || !device->Driver()) continue;
      // Straight to the driver: its stop takes over from whatever plays.
      device->Driver()->UpdateSpeed(0);
      any = true;
      // Only a GenericDriver has a count of pending writes to watch. Other drivers get their speed
      // 0 and no more than the fixed sleep below.
      if (auto generic = std::dynamic_pointer_cast<GenericDriver>(device->Driver())) stopping.push_back(generic);
    }
    if (!any) return;
    // Long enough for the stop to be handed to the writers, then until its
    // writes are done, within the bound.
    const auto until = std::chrono::steady_clock::now() + options_.StopDevicesBound;
    // With the default bound of 1000 ms this sleeps 100 ms and leaves about 900 ms for the
    // polling. A bound of 40 ms is used up here, and the loop then ends at its first look at the
    // clock.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(options_.StopDevicesBound, std::chrono::milliseconds(100)));
    auto writing = [&] {
      for (const auto& d : stopping)
        if (d->InstructionExecutor().PendingWrites() > 0) return true;
      return false;
    };
    while (writing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

}  // namespace velnor::bt
