#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth/runtime/device.h"
#include "bluetooth/uuid.h"
#include "velnor-core/error.h"

namespace velnor::bluetooth {

class DeviceService;

// What the device host passes to Connect. The three values are not read by
// this central; AutoPair makes it pair after connecting.
struct ConnectionSettings {
  uint16_t ConnectionIntervalMin = 0;
  uint16_t ConnectionIntervalMax = 0;
  uint16_t Timeout = 0;
  bool AutoPair = false;
};

// A connected peripheral with its kept-alive GATT session. Handed out as a
// shared_ptr: discovered services keep their device alive.
class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(runtime::Ref<runtime::IBluetoothLEDevice> device, runtime::Ref<runtime::IGattSession> session);
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Closes the session and the LE device and releases the three references.
  // A second call returns no error and releases nothing.
  Error Disconnect();

  // The device's GATT services read from the device, kept when the filter is
  // empty or holds their UUID, in the platform's order.
  Result<std::vector<DeviceService>> DiscoverServices(const std::vector<UUID>& filter);

  // Confirm-only pairing, accepted by the central itself; true when the
  // device is paired afterwards.
  bool attemptAutoPairing();

  // The session's maximum PDU size; the closed-object error once disconnected.
  Result<uint16_t> sessionMaxPduSize();

  // Whether automatic pairing left a handler registered.
  bool hasPairingHandler();

 private:
  std::mutex mu_;  // guards the three references and disconnected_
  runtime::Ref<runtime::IBluetoothLEDevice> device_;
  runtime::Ref<runtime::IGattSession> session_;
  runtime::Ref<runtime::PairingRequestedHandler> pairingHandler_;
  bool disconnected_ = false;
};

// A new Device with those two objects and no pairing handler.
std::shared_ptr<Device> createDevice(runtime::Ref<runtime::IBluetoothLEDevice> device,
                                     runtime::Ref<runtime::IGattSession> session);

// Registers the handler that accepts every pairing request on the object.
Result<runtime::Ref<runtime::PairingRequestedHandler>> setupAutoAcceptPairing(
    runtime::IDeviceInformationCustomPairing& pairing);

}  // namespace velnor::bluetooth
