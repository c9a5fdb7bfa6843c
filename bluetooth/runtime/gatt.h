#pragma once

#include <cstdint>

#include "bluetooth/runtime/async.h"
#include "bluetooth/runtime/collections.h"
#include "bluetooth/runtime/device.h"
#include "bluetooth/runtime/events.h"
#include "bluetooth/runtime/streams.h"

namespace velnor::bluetooth::runtime {

enum class GattCommunicationStatus : int32_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };

enum class GattWriteOption : int32_t { WriteWithResponse = 0, WriteWithoutResponse = 1 };

enum class GattClientCharacteristicConfigurationDescriptorValue : int32_t { None = 0, Notify = 1, Indicate = 2 };

class IGattReadResult : public Inspectable {
 public:
  virtual Result<GattCommunicationStatus> get_Status() = 0;
  // May hold none.
  virtual Result<Ref<IBuffer>> get_Value() = 0;
};

class IGattValueChangedEventArgs : public Inspectable {
 public:
  virtual Result<Ref<IBuffer>> get_CharacteristicValue() = 0;
};

class IGattCharacteristic;

using ValueChangedHandler = TypedEventHandler<IGattCharacteristic, IGattValueChangedEventArgs>;

class IGattCharacteristic : public Inspectable {
 public:
  virtual Result<Guid> get_Uuid() = 0;
  virtual Result<uint32_t> get_CharacteristicProperties() = 0;
  virtual Result<Ref<IAsyncOperation<GattCommunicationStatus>>> WriteValueWithOptionAsync(
      const Ref<IBuffer>& value, GattWriteOption option) = 0;
  virtual Result<Ref<IAsyncOperation<Ref<IGattReadResult>>>> ReadValueWithCacheModeAsync(BluetoothCacheMode mode) = 0;
  virtual Result<EventRegistrationToken> add_ValueChanged(Ref<ValueChangedHandler> handler) = 0;
  virtual Result<Ref<IAsyncOperation<GattCommunicationStatus>>> WriteClientCharacteristicConfigurationDescriptorAsync(
      GattClientCharacteristicConfigurationDescriptorValue value) = 0;
};

class IGattCharacteristicsResult : public Inspectable {
 public:
  virtual Result<GattCommunicationStatus> get_Status() = 0;
  // May hold none.
  virtual Result<Ref<IVectorView<Ref<IGattCharacteristic>>>> get_Characteristics() = 0;
};

class IGattDeviceService : public Inspectable {
 public:
  virtual Result<Guid> get_Uuid() = 0;
  virtual Result<Ref<IAsyncOperation<Ref<IGattCharacteristicsResult>>>> GetCharacteristicsWithCacheModeAsync(
      BluetoothCacheMode mode) = 0;
};

class IGattDeviceServicesResult : public Inspectable {
 public:
  virtual Result<GattCommunicationStatus> get_Status() = 0;
  virtual Result<Ref<IVectorView<Ref<IGattDeviceService>>>> get_Services() = 0;
};

}  // namespace velnor::bluetooth::runtime
