#include "bluetooth/device.h"

#include "bluetooth/adapter.h"
#include "bluetooth/await.h"
#include "bluetooth/runtime/runtime.h"
#include "bluetooth/signatures.h"

namespace velnor::bluetooth {

namespace rt = runtime;

Device::Device(rt::Ref<rt::IBluetoothLEDevice> device, rt::Ref<rt::IGattSession> session)
    : device_(std::move(device)), session_(std::move(session)) {}

std::shared_ptr<Device> createDevice(rt::Ref<rt::IBluetoothLEDevice> device, rt::Ref<rt::IGattSession> session) {
  return std::make_shared<Device>(std::move(device), std::move(session));
}

Result<std::shared_ptr<Device>> Adapter::Connect(const Address& address, const ConnectionSettings& settings) {
  uint64_t number = 0;
  for (int i = 0; i < 6; ++i) number |= uint64_t{address.bytes[i]} << (8 * i);

  auto [device_statics, statics_err] =
      rt::GetActivationFactoryAs<rt::IBluetoothLEDeviceStatics>(rt::kBluetoothLEDeviceClass);
  if (statics_err) return {nullptr, statics_err};
  auto [le_device, device_err] = awaitResults(device_statics->FromBluetoothAddressAsync(number),
                                              signatures::kBluetoothLEDevice, "error connecting to device: %w");
  if (device_err) return {nullptr, device_err};
  if (!le_device) return {nullptr, Error::New("device with the given address was not found")};

  auto [device_id, id_err] = le_device->get_BluetoothDeviceId();
  if (id_err) return {nullptr, id_err};

  auto [session_statics, session_statics_err] =
      rt::GetActivationFactoryAs<rt::IGattSessionStatics>(rt::kGattSessionClass);
  if (session_statics_err) return {nullptr, session_statics_err};
  auto [session, session_err] = awaitResults(session_statics->FromDeviceIdAsync(device_id), signatures::kGattSession,
                                             "error getting gatt session: %w");
  if (session_err) return {nullptr, session_err};
  if (!session) return {nullptr, rt::CurrentRuntime().InvalidPointerError()};
  if (Error err = session->put_MaintainConnection(true)) return {nullptr, err};

  auto device = createDevice(std::move(le_device), std::move(session));
  if (settings.AutoPair) device->attemptAutoPairing();  // a failed pairing leaves it connected
  return {device, Error()};
}

bool Device::attemptAutoPairing() {
  rt::Ref<rt::IBluetoothLEDevice> le_device;
  {
    std::lock_guard lock(mu_);
    if (pairingHandler_ || disconnected_) return false;
    le_device = device_;
  }
  auto [information, info_err] = le_device->get_DeviceInformation();
  if (info_err || !information) return false;
  auto [pairing, pairing_err] = information->get_Pairing();
  if (pairing_err || !pairing) return false;
  auto [can_pair, can_err] = pairing->get_CanPair();
  if (can_err || !can_pair) return false;
  auto [custom, custom_err] = pairing->get_Custom();
  if (custom_err || !custom) return false;

  auto [handler, setup_err] = setupAutoAcceptPairing(*custom);
  {
    std::lock_guard lock(mu_);
    if (disconnected_) return false;  // released already; do not keep the handler
    pairingHandler_ = handler;
  }
  if (setup_err) return false;

  auto [result, result_err] =
      awaitResults(custom->PairAsync(rt::DevicePairingKinds::ConfirmOnly), signatures::kDevicePairingResult);
  if (result_err || !result) return false;
  auto [status, status_err] = result->get_Status();
  if (status_err) return false;
  return status == rt::DevicePairingResultStatus::Paired || status == rt::DevicePairingResultStatus::AlreadyPaired;
}

Result<rt::Ref<rt::PairingRequestedHandler>> setupAutoAcceptPairing(rt::IDeviceInformationCustomPairing& pairing) {
  auto handler = std::make_shared<rt::PairingRequestedHandler>(
      signatures::TypedEventHandlerId(signatures::kCustomPairing, signatures::kPairingRequestedEventArgs),
      [](const rt::Ref<rt::IDeviceInformationCustomPairing>&, const rt::Ref<rt::IDevicePairingRequestedEventArgs>& args) {
        if (args) args->Accept();  // whatever it answers, there is no one to tell
      });
  auto [token, err] = pairing.add_PairingRequested(handler);
  if (err) return {nullptr, err};
  return {handler, Error()};
}

Error Device::Disconnect() {
  rt::Ref<rt::IBluetoothLEDevice> device;
  rt::Ref<rt::IGattSession> session;
  rt::Ref<rt::PairingRequestedHandler> handler;
  {
    std::lock_guard lock(mu_);
    if (disconnected_) return Error();
    disconnected_ = true;
    device = std::move(device_);
    session = std::move(session_);
    handler = std::move(pairingHandler_);
  }
  Error err = session->Close();
  if (!err) err = device->Close();
  // Released in this order on every way out.
  handler.reset();
  session.reset();
  device.reset();
  return err;
}

Result<uint16_t> Device::sessionMaxPduSize() {
  rt::Ref<rt::IGattSession> session;
  {
    std::lock_guard lock(mu_);
    if (disconnected_) return {0, rt::CurrentRuntime().ObjectClosedError()};
    session = session_;
  }
  return session->get_MaxPduSize();
}

bool Device::hasPairingHandler() {
  std::lock_guard lock(mu_);
  return pairingHandler_ != nullptr;
}

}  // namespace velnor::bluetooth
