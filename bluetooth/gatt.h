#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "bluetooth/device.h"
#include "bluetooth/runtime/gatt.h"
#include "bluetooth/uuid.h"
#include "velnor-core/error.h"

namespace velnor::bluetooth {

// The UUID whose text equals the platform GUID's text.
UUID winRTUuidToUuid(const runtime::Guid& guid);

class DeviceCharacteristic;

// A discovered GATT service. It is its UUID (String, Bytes, Is16Bit... apply
// to it) and keeps its device alive.
class DeviceService : public UUID {
 public:
  DeviceService(bluetooth::UUID uuid, runtime::Ref<runtime::IGattDeviceService> service, std::shared_ptr<Device> device)
      : bluetooth::UUID(uuid), service_(std::move(service)), device_(std::move(device)) {}

  bluetooth::UUID UUID() const { return *this; }

  // The service's characteristics read from the device, kept when the filter
  // is empty or holds their UUID, in the platform's order.
  Result<std::vector<DeviceCharacteristic>> DiscoverCharacteristics(const std::vector<bluetooth::UUID>& filter);

  const std::shared_ptr<Device>& device() const { return device_; }

 private:
  runtime::Ref<runtime::IGattDeviceService> service_;
  std::shared_ptr<Device> device_;
};

// Characteristic property bits that the central tests.
inline constexpr uint32_t kPropertyRead = 0x02;
inline constexpr uint32_t kPropertyWriteWithoutResponse = 0x04;
inline constexpr uint32_t kPropertyWrite = 0x08;
inline constexpr uint32_t kPropertyNotify = 0x10;
inline constexpr uint32_t kPropertyIndicate = 0x20;

// A discovered GATT characteristic with the properties read at discovery. It
// keeps a copy of its service, so it can always reach its device.
class DeviceCharacteristic : public UUID {
 public:
  DeviceCharacteristic(bluetooth::UUID uuid, runtime::Ref<runtime::IGattCharacteristic> characteristic,
                       uint32_t properties, DeviceService service)
      : bluetooth::UUID(uuid),
        characteristic_(std::move(characteristic)),
        properties_(properties),
        service_(std::move(service)) {}

  bluetooth::UUID UUID() const { return *this; }
  uint32_t Properties() const { return properties_; }

  // The session's maximum PDU size, while the device is not disconnected.
  Result<uint16_t> GetMTU() const;

  // With response; ErrWriteNotSupported without the Write bit.
  Result<int> Write(std::span<const uint8_t> bytes) const;
  // Without response when the characteristic allows it, else exactly Write.
  Result<int> WriteWithoutResponse(std::span<const uint8_t> bytes) const;
  // Reads the value into the start of `buffer`; the count is the value's full
  // length, which may exceed the buffer's.
  Result<int> Read(std::span<uint8_t> buffer) const;
  // Subscribes to notifications, else indications; `callback` runs on
  // runtime threads, once per value received.
  Error EnableNotifications(std::function<void(std::vector<uint8_t>)> callback) const;

  Result<int> write(std::span<const uint8_t> bytes, runtime::GattWriteOption option) const;

 private:
  runtime::Ref<runtime::IGattCharacteristic> characteristic_;
  uint32_t properties_;
  DeviceService service_;
};

}  // namespace velnor::bluetooth
