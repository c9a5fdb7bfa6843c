#include "bluetooth/gatt.h"

#include <algorithm>
#include <limits>
#include <string>

#include "bluetooth/await.h"
#include "bluetooth/buffer.h"
#include "bluetooth/errors.h"
#include "bluetooth/runtime/runtime.h"
#include "bluetooth/signatures.h"
#include "velnor-core/sprintf.h"

namespace velnor::bluetooth {

namespace rt = runtime;

// Every read goes to the device.
constexpr auto kUncached = rt::BluetoothCacheMode::Uncached;

UUID winRTUuidToUuid(const rt::Guid& guid) {
  std::array<uint8_t, 16> bytes{};
  bytes[0] = static_cast<uint8_t>(guid.Data1 >> 24);
  bytes[1] = static_cast<uint8_t>(guid.Data1 >> 16);
  bytes[2] = static_cast<uint8_t>(guid.Data1 >> 8);
  bytes[3] = static_cast<uint8_t>(guid.Data1);
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
  return NewUUID(bytes);
}

namespace {

// Equal UUIDs have equal texts, so the words are compared directly.
bool Kept(const UUID& uuid, const std::vector<UUID>& filter) {
  return filter.empty() || std::find(filter.begin(), filter.end(), uuid) != filter.end();
}

}  // namespace

Result<std::vector<DeviceService>> Device::DiscoverServices(const std::vector<UUID>& filter) {
  rt::Ref<rt::IBluetoothLEDevice> le_device;
  {
    std::lock_guard lock(mu_);
    if (disconnected_) return {{}, rt::CurrentRuntime().ObjectClosedError()};
    le_device = device_;
  }
  auto [result, result_err] =
      awaitResults(le_device->GetGattServicesWithCacheModeAsync(kUncached), signatures::kGattDeviceServicesResult);
  if (result_err) return {{}, result_err};
  if (!result) return {{}, rt::CurrentRuntime().InvalidPointerError()};
  auto [status, status_err] = result->get_Status();
  if (status_err) return {{}, status_err};
  if (status != rt::GattCommunicationStatus::Success) {
    return {{}, Error::New(Sprintf("could not retrieve device services, operation failed with code %d",
                                   static_cast<int>(status)))};
  }
  auto [services, services_err] = result->get_Services();
  if (services_err) return {{}, services_err};
  if (!services) return {{}, rt::CurrentRuntime().InvalidPointerError()};
  auto [count, count_err] = services->get_Size();
  if (count_err) return {{}, count_err};

  // The services keep this Device alive; it is always owned by a shared_ptr.
  std::shared_ptr<Device> self;
  std::vector<DeviceService> kept;
  for (uint32_t i = 0; i < count; ++i) {
    auto [service, get_err] = services->GetAt(i);
    if (get_err) return {{}, get_err};
    if (!service) return {{}, rt::CurrentRuntime().InvalidPointerError()};
    auto [guid, uuid_err] = service->get_Uuid();
    if (uuid_err) return {{}, uuid_err};
    const UUID uuid = winRTUuidToUuid(guid);
    if (!Kept(uuid, filter)) continue;
    if (!self) self = weak_from_this().lock();
    if (!self) return {{}, rt::CurrentRuntime().InvalidPointerError()};
    kept.emplace_back(uuid, std::move(service), self);
  }
  return {std::move(kept), Error()};
}

Result<std::vector<DeviceCharacteristic>> DeviceService::DiscoverCharacteristics(
    const std::vector<bluetooth::UUID>& filter) {
  auto [result, result_err] =
      awaitResults(service_->GetCharacteristicsWithCacheModeAsync(kUncached), signatures::kGattCharacteristicsResult);
  if (result_err) return {{}, result_err};
  if (!result) return {{}, rt::CurrentRuntime().InvalidPointerError()};
  // The status is not examined: an unreachable device gives whatever list the
  // result holds.
  auto [list, list_err] = result->get_Characteristics();
  if (list_err) return {{}, list_err};
  std::vector<DeviceCharacteristic> kept;
  if (!list) return {std::move(kept), Error()};
  auto [count, count_err] = list->get_Size();
  if (count_err) return {{}, count_err};
  for (uint32_t i = 0; i < count; ++i) {
    auto [characteristic, get_err] = list->GetAt(i);
    if (get_err) return {{}, get_err};
    if (!characteristic) return {{}, rt::CurrentRuntime().InvalidPointerError()};
    auto [guid, uuid_err] = characteristic->get_Uuid();
    if (uuid_err) return {{}, uuid_err};
    auto [properties, properties_err] = characteristic->get_CharacteristicProperties();
    if (properties_err) return {{}, properties_err};
    const bluetooth::UUID uuid = winRTUuidToUuid(guid);
    if (!Kept(uuid, filter)) continue;
    kept.emplace_back(uuid, std::move(characteristic), properties, *this);
  }
  return {std::move(kept), Error()};
}

Result<uint16_t> DeviceCharacteristic::GetMTU() const {
  if (!service_.device()) return {0, rt::CurrentRuntime().InvalidPointerError()};
  return service_.device()->sessionMaxPduSize();
}

Result<int> DeviceCharacteristic::Write(std::span<const uint8_t> bytes) const {
  if (!(properties_ & kPropertyWrite)) return {0, ErrWriteNotSupported};
  return write(bytes, rt::GattWriteOption::WriteWithResponse);
}

Result<int> DeviceCharacteristic::WriteWithoutResponse(std::span<const uint8_t> bytes) const {
  if (!(properties_ & kPropertyWriteWithoutResponse)) return Write(bytes);
  return write(bytes, rt::GattWriteOption::WriteWithoutResponse);
}

Result<int> DeviceCharacteristic::write(std::span<const uint8_t> bytes, rt::GattWriteOption option) const {
  // The count travels as an int; a value the platform could not take either
  // is refused before anything is made.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return {0, ErrWriteFailed};
  auto [writer, create_err] = rt::ActivateInstanceAs<rt::IDataWriter>(rt::kDataWriterClass);
  if (create_err) return {0, create_err};
  if (Error err = writer->WriteBytes(bytes)) return {0, err};
  auto [buffer, detach_err] = writer->DetachBuffer();
  if (detach_err) return {0, detach_err};
  auto [status, status_err] =
      awaitResults(characteristic_->WriteValueWithOptionAsync(buffer, option), signatures::kGattCommunicationStatus);
  if (status_err) return {0, status_err};
  if (status == rt::GattCommunicationStatus::Unreachable) return {0, ErrWriteUnreachable};
  if (status != rt::GattCommunicationStatus::Success) return {0, ErrWriteFailed};
  return {static_cast<int>(bytes.size()), Error()};
}

Result<int> DeviceCharacteristic::Read(std::span<uint8_t> buffer) const {
  if (!(properties_ & kPropertyRead)) return {0, ErrReadNotSupported};
  auto [result, result_err] =
      awaitResults(characteristic_->ReadValueWithCacheModeAsync(kUncached), signatures::kGattReadResult);
  if (result_err) return {0, result_err};
  if (!result) return {0, rt::CurrentRuntime().InvalidPointerError()};
  // The status is not examined; a result without a value fails at the reader.
  auto [value, value_err] = result->get_Value();
  if (value_err) return {0, value_err};
  auto [bytes, read_err] = readBuffer(value);
  if (read_err) return {0, read_err};
  std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return {std::numeric_limits<int>::max(), Error()};
  }
  return {static_cast<int>(bytes.size()), Error()};
}

Error DeviceCharacteristic::EnableNotifications(std::function<void(std::vector<uint8_t>)> callback) const {
  if (!(properties_ & (kPropertyNotify | kPropertyIndicate))) return ErrNotifyNotSupported;
  auto handler = std::make_shared<rt::ValueChangedHandler>(
      signatures::TypedEventHandlerId(signatures::kGattCharacteristic, signatures::kGattValueChangedEventArgs),
      [callback = std::move(callback)](const rt::Ref<rt::IGattCharacteristic>&,
                                       const rt::Ref<rt::IGattValueChangedEventArgs>& args) {
        if (!args) return;
        auto [value, value_err] = args->get_CharacteristicValue();
        if (value_err) return;
        auto [bytes, read_err] = readBuffer(value);
        if (read_err) return;  // dropped silently
        callback(std::move(bytes));
      });
  auto [token, add_err] = characteristic_->add_ValueChanged(handler);
  if (add_err) return add_err;
  const auto descriptor = (properties_ & kPropertyNotify)
                              ? rt::GattClientCharacteristicConfigurationDescriptorValue::Notify
                              : rt::GattClientCharacteristicConfigurationDescriptorValue::Indicate;
  auto [status, status_err] =
      awaitResults(characteristic_->WriteClientCharacteristicConfigurationDescriptorAsync(descriptor),
                   signatures::kGattCommunicationStatus);
  if (status_err) return status_err;
  if (status != rt::GattCommunicationStatus::Success) return ErrEnableNotificationsFailed;
  return Error();
}

}  // namespace velnor::bluetooth
