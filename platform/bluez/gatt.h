#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/runtime/gatt.h"
#include "platform/bluez/bus.h"
#include "platform/bluez/handlers.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

// The property bits of bluetoothd's characteristic flags.
uint32_t PropertyBits(const std::vector<std::string>& flags);

// Services of a connected device, read once bluetoothd has resolved them. A
// link that is down gives status Unreachable and no list.
rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> DiscoverServices(std::shared_ptr<Bus> bus,
                                                                                   std::string device);

class GattDeviceService final : public rt::IGattDeviceService {
 public:
  GattDeviceService(std::shared_ptr<Bus> bus, std::string path, std::string uuid)
      : bus_(std::move(bus)), path_(std::move(path)), uuid_(std::move(uuid)) {}
  Result<rt::Guid> get_Uuid() override;
  // A link that is down gives an empty list.
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>>> GetCharacteristicsWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override;

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
  const std::string uuid_;
};

// Writes, reads and notifications of one characteristic object. A call that
// fails on a lost link or a vanished device ends with the statuses the
// central reports as connection failures; any other failure of bluetoothd is
// reported with its D-Bus error name.
class GattCharacteristic final : public rt::IGattCharacteristic,
                                 public std::enable_shared_from_this<GattCharacteristic> {
 public:
  GattCharacteristic(std::shared_ptr<Bus> bus, std::string path, std::string uuid, uint32_t properties)
      : bus_(std::move(bus)), path_(std::move(path)), uuid_(std::move(uuid)), properties_(properties) {}
  ~GattCharacteristic() override;

  Result<rt::Guid> get_Uuid() override;
  Result<uint32_t> get_CharacteristicProperties() override;
  // "request" for a write with response, "command" for one without.
  Result<rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>>> WriteValueWithOptionAsync(
      const rt::Ref<rt::IBuffer>& value, rt::GattWriteOption option) override;
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>>> ReadValueWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override;
  // Changes of the Value property while notifying are the notifications.
  Result<rt::EventRegistrationToken> add_ValueChanged(rt::Ref<rt::ValueChangedHandler> handler) override;
  // StartNotify for Notify and Indicate (bluetoothd picks which), StopNotify for None.
  Result<rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>>> WriteClientCharacteristicConfigurationDescriptorAsync(
      rt::GattClientCharacteristicConfigurationDescriptorValue value) override;

 private:
  const std::shared_ptr<Bus> bus_;
  const std::string path_;
  const std::string uuid_;
  const uint32_t properties_;
  Handlers<rt::IGattCharacteristic, rt::IGattValueChangedEventArgs> value_changed_;
  std::mutex mu_;
  uint64_t listener_ = 0;
};

}  // namespace velnor::bluez
