/*
 * Finds a device by its address and connects or disconnects it through bluetoothd's device object.
 * The object path found in the lookup travels from LEDevice through DeviceId to GattSession, and
 * it is the session alone that brings the link up or down. The lookups run as operations on worker
 * threads, whereas the session's own calls block their caller until bluetoothd answers.
 */
#include "platform/bluez/device.h"

#include "platform/bluez/address_text.h"
#include "platform/bluez/async_operation.h"
#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/gatt.h"
#include "platform/bluez/names.h"
#include "platform/bluez/pairing.h"
#include "platform/bluez/runtime.h"

namespace velnor::bluez {

namespace {

// The central retries a connection whose error says "not found" through a
// new discovery, which is what a device that bluetoothd dropped needs.
Error ConnectError(const std::string& path, const sdbus::Error& e) {
  if (IsGone(e)) return Error::New("bluez: device " + path + " was not found (" + DbusError(e).Text() + ")");
  return DbusError(e);
}

}  // namespace

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>>> LEDeviceStatics::FromBluetoothAddressAsync(
    uint64_t address) {
  using Out = Outcome<rt::Ref<rt::IBluetoothLEDevice>>;
  // The work captures copies of the bus pointer and the adapter path, so it does not depend on
  // this object still being there when a worker runs it.
  return {Operation<rt::Ref<rt::IBluetoothLEDevice>>::Start([bus = bus_, adapter = adapter_,
                                                             text = AddressText(address)]() -> Out {
            auto path = bus->Objects().DevicePath(adapter, text);
            if (!path) {
              // The cache can lag behind, so a miss is checked once against a fresh read. A failed
              // read still ends as Completed, with the error left for GetResults to report.
              if (Error err = bus->Refresh()) return Out{rt::AsyncStatus::Completed, nullptr, err};
              path = bus->Objects().DevicePath(adapter, text);
            }
            if (!path) return Out{};  // no device: the central's "not found"
            return Out{rt::AsyncStatus::Completed, std::make_shared<LEDevice>(bus, *path), Error()};
          }),
          Error()};
}

bool LEDevice::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

Result<rt::Ref<rt::IBluetoothDeviceId>> LEDevice::get_BluetoothDeviceId() {
  if (Closed()) return {nullptr, ClosedError()};
  return {std::make_shared<DeviceId>(path_), Error()};
}

Result<rt::Ref<rt::IDeviceInformation>> LEDevice::get_DeviceInformation() {
  if (Closed()) return {nullptr, ClosedError()};
  return {std::make_shared<DeviceInformation>(bus_, path_), Error()};
}

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>>> LEDevice::GetGattServicesWithCacheModeAsync(
    rt::BluetoothCacheMode) {
  if (Closed()) return {nullptr, ClosedError()};
  return {DiscoverServices(bus_, path_), Error()};
}

// Only marks the object, so later getters give ClosedError; the link is left to the session.
Error LEDevice::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  return Error();
}

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>>> GattSessionStatics::FromDeviceIdAsync(
    const rt::Ref<rt::IBluetoothDeviceId>& id) {
  // A null id and one of another implementation both come out of the cast as null and are turned
  // away here.
  auto device = std::dynamic_pointer_cast<DeviceId>(id);
  if (!device) return {nullptr, InvalidPointerError()};
  using Out = Outcome<rt::Ref<rt::IGattSession>>;
  return {Operation<rt::Ref<rt::IGattSession>>::Start([bus = bus_, path = device->path()]() -> Out {
            return Out{rt::AsyncStatus::Completed, std::make_shared<GattSession>(bus, path), Error()};
          }),
          Error()};
}

Error GattSession::put_MaintainConnection(bool value) {
  // Held through the whole bluetoothd call, so a Close from another thread waits for the Connect
  // and then sees whether there is a link to take down.
  std::lock_guard lock(mu_);
  if (closed_) return ClosedError();
  if (value == maintained_) return Error();
  if (!value) {
    maintained_ = false;
    return Disconnect();
  }
  try {
    bus_->Call(path_, names::kDevice, "Connect", CurrentTimeouts().connect);
  } catch (const sdbus::Error& e) {
    // A device that is already connected counts as success, and this session then disconnects it
    // on closing like one it connected itself.
    if (e.getName() != "org.bluez.Error.AlreadyConnected") return ConnectError(path_, e);
  }
  // Set only after success, so closing after a failed Connect sends no Disconnect.
  maintained_ = true;
  return Error();
}

Result<uint16_t> GattSession::get_MaxPduSize() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return {0, ClosedError()};
  }
  constexpr uint16_t kDefaultMtu = 23;  // the LE minimum, until bluetoothd says more
  // The first characteristic with a known MTU decides: values of 0 and then 247 give 247. With no
  // services in the cache, or only zeros, the default is returned.
  for (auto& [service_path, service] : bus_->Objects().Services(path_))
    for (auto& [path, c] : bus_->Objects().Characteristics(service_path))
      if (c.mtu > 0) return {c.mtu, Error()};
  return {kDefaultMtu, Error()};
}

Error GattSession::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return Error();
  // Set before the call, so the session is closed even if Disconnect fails, and a second Close
  // does nothing.
  closed_ = true;
  if (!maintained_) return Error();
  maintained_ = false;
  return Disconnect();
}

// Both callers hold mu_, which is not recursive, so this must not lock it.
Error GattSession::Disconnect() {
  try {
    bus_->Call(path_, names::kDevice, "Disconnect", CurrentTimeouts().call);
  } catch (const sdbus::Error& e) {
    // Gone already is disconnected.
    if (!IsGone(e) && !IsLinkLost(e)) return DbusError(e);
  }
  return Error();
}

}  // namespace velnor::bluez
