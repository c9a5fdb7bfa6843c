#pragma once

#include <memory>
#include <string>

#include "bluetooth/runtime/device.h"
#include "platform/bluez/bus.h"
#include "platform/bluez/handlers.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

class DeviceInformation final : public rt::IDeviceInformation {
 public:
  DeviceInformation(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
  Result<rt::Ref<rt::IDeviceInformationPairing>> get_Pairing() override;

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
};

// bluetoothd can try to pair with any device it knows.
class DeviceInformationPairing final : public rt::IDeviceInformationPairing {
 public:
  DeviceInformationPairing(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
  Result<bool> get_CanPair() override;
  Result<rt::Ref<rt::IDeviceInformationCustomPairing>> get_Custom() override;

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
};

// Device1.Pair through this process's agent (capability NoInputNoOutput).
// The agent's confirmation and authorisation requests for the device are
// raised as PairingRequested and answered as the handlers decide; requests
// for a PIN or passkey are refused.
class CustomPairing final : public rt::IDeviceInformationCustomPairing,
                            public std::enable_shared_from_this<CustomPairing> {
 public:
  CustomPairing(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
  Result<rt::EventRegistrationToken> add_PairingRequested(rt::Ref<rt::PairingRequestedHandler> handler) override;
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IDevicePairingResult>>>> PairAsync(
      rt::DevicePairingKinds kinds) override;

  // Raises PairingRequested; whether a handler accepted.
  bool Request();

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
  Handlers<rt::IDeviceInformationCustomPairing, rt::IDevicePairingRequestedEventArgs> requested_;
};

// The pairing status of a failed Device1.Pair.
rt::DevicePairingResultStatus PairingStatus(const std::string& error_name);

}  // namespace velnor::bluez
