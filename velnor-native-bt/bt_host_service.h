#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/adapter.h"
#include "velnor-core/clock.h"
#include "velnor-native-bt/bt_service_message.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/device_name_cache.h"
#include "velnor-native-bt/device_registry.h"
#include "velnor-native-bt/driver_registry.h"
#include "velnor-native-bt/host_device.h"
#include "velnor-native-bt/scan_control.h"
#include "velnor-native-bt/seen_expiry.h"
#include "velnor-native-bt/speed_lanes.h"
#include "velnor-native-bt/task_group.h"
#include "velnor-native-bt/timer_service.h"
#include "velnor-nativemessaging/native_messaging_host_service.h"

namespace velnor::bt {

// The branding text of "SET_BRANDING".
extern const std::string brandName;

// What the host is built over, with the production defaults.
struct BTHostOptions {
  Clock* clock = nullptr;           // default: SystemClock()
  TimerService* timers = nullptr;   // default: SystemTimers()
  std::chrono::milliseconds DeviceNotFoundTimeout{20'000};
  std::chrono::milliseconds DisconnectDelay{1'000};
  // How long the speed-0 writes of the devices may take when the host goes.
  std::chrono::milliseconds StopDevicesBound{1'000};
  Clock::duration SeenLifetime = std::chrono::seconds(600);
  // Makes the host Device of a matched device (default: NewGenericDevice);
  // null when the info has no driver.
  std::function<std::shared_ptr<Device>(Logger&, const DeviceDriverMappingInfo&, Device::DisconnectHandler)>
      makeDevice;
  // Connects a device (default: the adapter's Connect).
  std::function<Result<std::shared_ptr<bluetooth::Device>>(const bluetooth::Address&,
                                                          const bluetooth::ConnectionSettings&)>
      connect;
};

// The Bluetooth device host: routes the extension's actions, scans, connects
// and plays speeds, and reports what happens as events.
class BTNativeMessagingHostService {
 public:
  // `adapter` null: the first scan ends the process (no adapter).
  BTNativeMessagingHostService(host::NativeMessagingHostService& service, bluetooth::Adapter* adapter,
                               BTHostOptions options = {});
  // Stops scans and waits for every task (tests; the process ends by exit).
  ~BTNativeMessagingHostService();
  BTNativeMessagingHostService(const BTNativeMessagingHostService&) = delete;
  BTNativeMessagingHostService& operator=(const BTNativeMessagingHostService&) = delete;

  // The name cache, the registries and the lookup, before anything reads
  // them. A faulty cache file or driver configuration ends the process.
  void CreatePackageValues();
  // The same with a name cache of the caller's (tests).
  void CreatePackageValues(std::shared_ptr<DeviceNameCache> cache);
  // The idle test, "SET_BRANDING", then the host service's tasks.
  void Init();
  // One pass of the incoming-message loop: receive, log, route.
  void HandleNextMessage();
  [[noreturn]] void StartIncomingMessageRoutine();
  // Routes one received message by its action.
  void Route(const BTServiceMessage& message);

  // The handlers.
  void BeginDiscovery(bool clientInitiated) { scans_->BeginDiscovery(clientInitiated); }
  void CancelDiscovery(bool clientRequested) { scans_->CancelDiscovery(clientRequested); }
  void DeviceDiscovered(const bluetooth::ScanResult& result);
  void ConnectDevice(const std::string& address, bool forSpeedRequest = false);
  void DisconnectDevice(const std::string& address);
  void SetDeviceSpeed(const std::string& address, int64_t speed);
  void RouteActionSendSpeed(const BTServiceMessage& message);
  void PauseDevices();
  void ResumeDevices() { DevicesPaused = false; }
  void RouteActionShutdown();

  // Writes speed 0 straight to every connected device and waits (bounded)
  // for those writes: the browser has gone, or the process is ending.
  void StopDevices();
  bool ShutdownRequested() const { return shutdownRequested_; }

  void SendMessage(const BTServiceMessage& message);

  DeviceRegistry& Registry() { return *deviceRegistry; }
  ScanControl& Scans() { return *scans_; }
  SpeedLanes& Lanes() { return lanes_; }
  // Waits for the connection, rediscovery and disconnection tasks (tests).
  void WaitForTasks();

  host::NativeMessagingHostService& Service;
  bluetooth::Adapter* const Adapter;
  bool DevicesPaused = false;  // the main task's alone

 private:
  void InstallAdapterHandler(bluetooth::Adapter& adapter);
  void SetDeviceConnectionTimeout(const std::string& address, bool reset);
  // `self` names the timer that fired, set while the registry was locked.
  void DeviceNotFoundCheck(const std::string& address, const std::shared_ptr<std::weak_ptr<OneShotTimer>>& self);
  bool EstablishDeviceConnection(const DeviceDriverMappingInfo& info, bool keepScanning);
  void ConnectionTask(DeviceDriverMappingInfo info, std::shared_ptr<Device> device);
  void DeviceConnected(const DeviceDriverMappingInfo& info, const std::shared_ptr<Device>& device, bool verify);
  void DeviceDisconnected(const std::shared_ptr<Device>& device);
  void DisconnectNow(const std::string& address, const std::shared_ptr<Device>& device);

  BTHostOptions options_;
  Clock& clock_;
  TimerService& timers_;

  std::shared_ptr<DeviceNameCache> deviceNameCache;
  std::unique_ptr<DeviceRegistry> deviceRegistry;
  std::unique_ptr<DriverRegistry> driverRegistry;
  std::unique_ptr<DeviceDriverLookup> deviceDriverLookup;

  // Timer callbacks run only while the record lives: the destructor clears
  // the flag under the lock, waiting for a callback under way.
  struct Alive {
    std::mutex mu;
    bool alive = true;
  };
  // Runs fn under the record's life, or not at all once it is ending.
  static void WhileAlive(const std::weak_ptr<Alive>& alive, const std::function<void()>& fn);
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

  std::atomic<bool> shutdownRequested_{false};
  std::once_flag stopped_;
  SpeedLanes lanes_;
  TaskGroup tasks_;
  std::unique_ptr<SeenExpiry> expiry_;
  std::unique_ptr<ScanControl> scans_;
};

}  // namespace velnor::bt
