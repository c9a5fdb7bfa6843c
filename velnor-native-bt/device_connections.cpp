// Connections of the Bluetooth host: wanted addresses, connection attempts,
// verification, the not-found rule, disconnections and their events.

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <future>

#include "velnor-core/sprintf.h"
#include "velnor-native-bt/bt_host_service.h"
#include "velnor-native-bt/upper_case.h"

namespace velnor::bt {

void BTNativeMessagingHostService::ConnectDevice(const std::string& requested, bool forSpeedRequest) {
  const std::string address = UpperCase(requested);
  enum class Case { Connected, Attempting, Seen, LookedFor } which = Case::LookedFor;
  std::shared_ptr<Device> device;
  std::optional<DeviceDriverMappingInfo> seen;
  bool timerPending = false;
  // The registration and the choice of case are one decision: an entry that
  // goes between the two is registered again.
  for (bool decided = false; !decided;) {
    deviceRegistry->RegisterAddress(address);
    decided = deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
      e.Purpose = PurposeConnect;
      // A new request starts its "not found" retries afresh.
      if (!forSpeedRequest) e.RetryCount = 0;
      timerPending = e.DeviceNotFoundTimer != nullptr;
      if (e.Device) {
        device = e.Device;
        which = device->BLEDevice() ? Case::Connected : Case::Attempting;
      } else if (e.SeenDeviceDriverMappingInfo) {
        seen = e.SeenDeviceDriverMappingInfo;
        which = Case::Seen;
      } else {
        which = Case::LookedFor;
      }
    });
  }
  switch (which) {
    case Case::Connected:
      Service.LogString("[DeviceInfo] Already connected: " + address);
      SendMessage(BuildDeviceConnectedMessage(device->DeviceName, device->BLEName, address));
      return;
    case Case::Attempting:
      Service.LogString("[DeviceInfo] Already connected: " + address);
      SetDeviceConnectionTimeout(address, false);
      return;
    case Case::Seen:
      // An attempt that cannot start still leaves the address wanted: the
      // timer gives it up in time.
      if (!EstablishDeviceConnection(*seen, false)) SetDeviceConnectionTimeout(address, false);
      return;
    case Case::LookedFor:
      Service.LogString("[DeviceInfo] Wanted address: " + address);
      SendMessage(BuildDeviceConnectingMessage(address));
      BeginDiscovery(false);
      // Speed requests for an address already looked for do not put off its
      // giving up; a new "BT_CONNECT" does.
      SetDeviceConnectionTimeout(address, !(forSpeedRequest && timerPending));
      return;
  }
}

void BTNativeMessagingHostService::SetDeviceConnectionTimeout(const std::string& address, bool reset) {
  deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
    if (e.DeviceNotFoundTimer) {
      if (!reset) return;
      if (!e.DeviceNotFoundTimer->Stop()) return;  // it has fired: its check runs
      e.DeviceNotFoundTimer.reset();
    }
    Service.LogString("[DeviceInfo] Updating connection timeout for: " + e.Address);
    // The timer knows itself, so that it acts only while its entry records
    // it; set under the registry's lock, which its check takes first.
    auto self = std::make_shared<std::weak_ptr<OneShotTimer>>();
    std::weak_ptr<Alive> alive = alive_;
    e.DeviceNotFoundTimer = timers_.AfterFunc(options_.DeviceNotFoundTimeout, [this, alive, address, self] {
      WhileAlive(alive, [&] { DeviceNotFoundCheck(address, self); });
    });
    *self = e.DeviceNotFoundTimer;
  });
}

void BTNativeMessagingHostService::DeviceNotFoundCheck(const std::string& address,
                                                       const std::shared_ptr<std::weak_ptr<OneShotTimer>>& self) {
  bool notFound = false;
  std::shared_ptr<OneShotTimer> timer;
  deviceRegistry->RemoveAddressIf(address, [&](const DeviceEntry& e) {
    timer = self->lock();  // under the lock that its arming held
    if (!timer || e.DeviceNotFoundTimer != timer) return false;  // a stale timer
    if (e.CheckSatisfied()) return false;
    Service.LogString("[DeviceInfo] Requested device was not found: " + address);
    notFound = true;
    return true;
  });
  // A timer that did not give its entry up is no longer pending.
  deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
    if (timer && e.DeviceNotFoundTimer == timer) e.DeviceNotFoundTimer.reset();
  });
  if (!notFound) return;
  // Sending and stopping the scan may wait: not on the timers' task.
  tasks_.Go([this, address] {
    SendMessage(BuildDeviceNotFoundMessage(address));
    CancelDiscovery(false);
  });
}

bool BTNativeMessagingHostService::EstablishDeviceConnection(const DeviceDriverMappingInfo& info, bool keepScanning) {
  std::shared_ptr<Device> device;
  if (options_.makeDevice) {
    device = options_.makeDevice(Service, info, [this](const std::shared_ptr<Device>& d) { DeviceDisconnected(d); });
  }
  if (!device) {
    Service.LogString("Device not supported by this service. Connection aborted.");
    return false;
  }
  Service.LogString("Adding device instance: address=" + info.Address);
  bool attached = false;
  // Attached only to an entry that still wants a device, tested and done in
  // one holding: a cancelled wish or a forgotten address gets no attempt.
  deviceRegistry->UpdateEntry(info.Address, [&](DeviceEntry& e) {
    if (e.CheckSatisfied()) return;
    e.Device = device;
    attached = true;
  });
  if (!attached) return false;  // the record goes, its driver closed
  if (!keepScanning) CancelDiscovery(false);
  Service.LogString("Establishing connection to device: " + info.Address);
  tasks_.Go([this, info, device] { ConnectionTask(info, device); });
  return true;
}

void BTNativeMessagingHostService::ConnectionTask(DeviceDriverMappingInfo info, std::shared_ptr<Device> device) {
  const std::string& address = info.Address;
  bluetooth::ConnectionSettings settings;
  settings.AutoPair = info.Driver && info.Driver->DeviceFlags.NeedPairing;
  auto [ble, err] = options_.connect(info.BLEAddress, settings);
  if (!err && !ble) err = Error::New("no device");

  if (!err) {
    bool ours = false;
    bool cancelled = false;
    bool verify = false;
    deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
      if (e.Device != device) return;
      ours = true;
      device->AttachBLEDevice(ble);
      cancelled = e.Purpose == PurposeSeen;  // "BT_DISCONNECT" came during the attempt
      verify = e.Purpose == PurposeVerify;
    });
    if (!ours) {
      // The entry has gone meanwhile: nobody wants the device any more.
      (void)ble->Disconnect();
      return;
    }
    if (cancelled) {
      DisconnectNow(address, device);
      return;
    }
    DeviceConnected(info, device, verify);
    return;
  }

  Service.LogString("Failed to connect: " + err.Text());
  const bool notFound = err.Text().find("not found") != std::string::npos;
  bool retry = false;
  DeviceConnectionPurpose purpose = PurposeConnect;
  bool ours = false;
  Service.LogString("Removing device instance from: address=" + address);
  deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
    if (e.Device != device) return;
    ours = true;
    e.Device.reset();
    e.SeenDeviceDriverMappingInfo.reset();
    purpose = e.Purpose;
    if (notFound && e.CanRetry()) {
      ++e.RetryCount;
      retry = true;
    }
  });
  if (!ours) return;
  if (purpose == PurposeConnect) {
    // Still wanted: given up by the timer unless it turns up in time.
    SetDeviceConnectionTimeout(address, false);
    if (retry) BeginDiscovery(false);  // tried again at its next advertisement
    return;
  }
  // A failed verification, or an attempt whose wish was cancelled: the
  // address goes, so that nothing keeps looking for it.
  deviceRegistry->RemoveAddressIf(address, [](const DeviceEntry& e) { return !e.Device && e.Purpose != PurposeConnect; });
  CancelDiscovery(false);
}

void BTNativeMessagingHostService::DeviceConnected(const DeviceDriverMappingInfo& info,
                                                   const std::shared_ptr<Device>& device, bool verify) {
  if (verify) {
    Service.LogString("Verified Device: " + info.Address);
    SendMessage(BuildDeviceDiscoveredMessage(info.DeviceName, true, info.BLEName, info.Address));
    return;
  }
  Service.LogString("Device Connected: " + info.Address);
  CancelDiscovery(false);
  // The first speed 0 is queued before the extension hears of the device, so
  // a speed it sends in answer always comes after it and is never replaced
  // by it.
  if (!(info.Driver && info.Driver->DeviceFlags.EnableHandyProtocol)) lanes_.SubmitToDriver(device, 0);
  SendMessage(BuildDeviceConnectedMessage(info.DeviceName, info.BLEName, info.Address));
}

void BTNativeMessagingHostService::DeviceDisconnected(const std::shared_ptr<Device>& device) {
  if (!device || !device->ClaimDisconnection()) return;  // reported once
  Service.LogString("Device Disconnected: " + device->Address);
  device->CloseDriver();
  Service.LogString("Removing device instance from: address=" + device->Address);
  deviceRegistry->UpdateEntry(device->Address, [&](DeviceEntry& e) {
    if (e.Device != device) return;  // a newer record of the address stays
    e.Device.reset();
    e.SeenDeviceDriverMappingInfo.reset();
  });
  SendMessage(BuildDeviceDisconnectedMessage(device->DeviceName, device->BLEName, device->Address));
}

void BTNativeMessagingHostService::DisconnectNow(const std::string& address, const std::shared_ptr<Device>& device) {
  std::shared_ptr<bluetooth::Device> ble;
  deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
    if (e.Device == device) ble = device->TakeBLEDevice();
  });
  if (ble) {
    if (Error err = ble->Disconnect()) {
      Service.LogString(Sprintf("[DeviceInfo] Error disconnecting from device %s (%s)", address.c_str(),
                                err.Text().c_str()));
    }
    // Reported only by whoever took the BLE Device out itself.
    DeviceDisconnected(device);
  }
  deviceRegistry->RemoveAddressIf(address, [&](const DeviceEntry& e) {
    return e.Purpose == PurposeSeen && (!e.Device || e.Device == device);
  });
}

void BTNativeMessagingHostService::DisconnectDevice(const std::string& requested) {
  const std::string address = UpperCase(requested);
  bool known = false;
  std::shared_ptr<Device> device;
  deviceRegistry->UpdateEntry(address, [&](DeviceEntry& e) {
    if (!e.CheckSatisfied()) return;
    known = true;
    if (!e.Device) return;
    // Out of the wanted state first: no advertisement reconnects it, and an
    // attempt still under way disconnects when it succeeds.
    e.Purpose = PurposeSeen;
    device = e.Device;
  });
  if (!known) return;
  Service.LogString("[NativeMessagingHost] Disconnecting from device: " + address);
  if (!device || !device->BLEDevice()) return;
  lanes_.Submit(device, 0);
  // The disconnection runs on a task of its own; the main task waits for it.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::weak_ptr<Alive> alive = alive_;
  auto timer = timers_.AfterFunc(options_.DisconnectDelay, [this, alive, address, device, done] {
    WhileAlive(alive, [&] {
      tasks_.Go([this, address, device, done] {
        DisconnectNow(address, device);
        done->set_value();
      });
    });
  });
  finished.wait_for(options_.DisconnectDelay + std::chrono::seconds(5));
}

void BTNativeMessagingHostService::InstallAdapterHandler(bluetooth::Adapter& adapter) {
  adapter.SetConnectHandler([this](bluetooth::Address address, bool connected) {
    std::shared_ptr<Device> gone;
    deviceRegistry->UpdateEntry(UpperCase(address.String()), [&](DeviceEntry& e) {
      e.LastConnected = connected ? clock_.Now() : Clock::time_point{};
      if (!connected) gone = e.Device;
    });
    if (gone) DeviceDisconnected(gone);
  });
}

void BTNativeMessagingHostService::DeviceDiscovered(const bluetooth::ScanResult& result) {
  auto info = deviceDriverLookup->ProcessScanResult(result);
  if (!info) return;
  Service.LogString(Sprintf("[DeviceInfo] Discovered device: %s (name=%s,bleName=%s)", info->Address.c_str(),
                            info->DeviceName.c_str(), info->BLEName.c_str()));
  auto entry = deviceRegistry->GetEntry(info->Address);
  bool keepScanning = false;
  if (!info->RequiresVerification || (entry && entry->CheckDeviceSatisfied())) {
    deviceRegistry->SeenAddress(*info);
    expiry_->Sighted(info->Address);
    SendMessage(BuildDeviceDiscoveredMessage(info->DeviceName, info->CheckSupported(), info->BLEName, info->Address));
  } else {
    deviceRegistry->RegisterAddressWithPurpose(info->Address, PurposeVerify, false);
    keepScanning = true;
  }
  if (deviceRegistry->Need(info->Address)) EstablishDeviceConnection(*info, keepScanning);
}

}  // namespace velnor::bt
