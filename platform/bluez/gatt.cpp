#include "platform/bluez/gatt.h"

#include "bluetooth/runtime/interface_id.h"
#include "platform/bluez/async_operation.h"
#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/link.h"
#include "platform/bluez/names.h"
#include "platform/bluez/runtime.h"
#include "platform/bluez/streams.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

using Status = rt::GattCommunicationStatus;

class ServicesResult final : public rt::IGattDeviceServicesResult {
 public:
  ServicesResult(Status status, std::vector<rt::Ref<rt::IGattDeviceService>> services)
      : status_(status), services_(std::move(services)) {}
  Result<Status> get_Status() override { return {status_, Error()}; }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>>> get_Services() override {
    return {std::make_shared<VectorView<rt::Ref<rt::IGattDeviceService>>>(services_), Error()};
  }

 private:
  const Status status_;
  const std::vector<rt::Ref<rt::IGattDeviceService>> services_;
};

class CharacteristicsResult final : public rt::IGattCharacteristicsResult {
 public:
  CharacteristicsResult(Status status, std::vector<rt::Ref<rt::IGattCharacteristic>> characteristics)
      : status_(status), characteristics_(std::move(characteristics)) {}
  Result<Status> get_Status() override { return {status_, Error()}; }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>>> get_Characteristics() override {
    return {std::make_shared<VectorView<rt::Ref<rt::IGattCharacteristic>>>(characteristics_), Error()};
  }

 private:
  const Status status_;
  const std::vector<rt::Ref<rt::IGattCharacteristic>> characteristics_;
};

class ReadResult final : public rt::IGattReadResult {
 public:
  ReadResult(Status status, rt::Ref<rt::IBuffer> value) : status_(status), value_(std::move(value)) {}
  Result<Status> get_Status() override { return {status_, Error()}; }
  Result<rt::Ref<rt::IBuffer>> get_Value() override { return {value_, Error()}; }

 private:
  const Status status_;
  const rt::Ref<rt::IBuffer> value_;
};

class ValueChangedArgs final : public rt::IGattValueChangedEventArgs {
 public:
  explicit ValueChangedArgs(std::vector<uint8_t> value) : value_(std::make_shared<Buffer>(std::move(value))) {}
  Result<rt::Ref<rt::IBuffer>> get_CharacteristicValue() override { return {value_, Error()}; }

 private:
  const rt::Ref<rt::IBuffer> value_;
};

Error LinkLostError() {
  static const Error e = Error::New("bluez: the link to the device is lost");
  return e;
}

// The device's Connected property, asked afresh: the cache may not have
// heard of a connection made a moment ago.
bool Connected(Bus& bus, const std::string& device) {
  try {
    return bus.DeviceFlag(device, "Connected");
  } catch (const sdbus::Error&) {
    return false;
  }
}

template <class T>
Outcome<T> Failed(Bus& bus, const std::string& path, const sdbus::Error& e, Outcome<T> lost) {
  if (LinkLost(bus, DevicePathOf(path), e)) return lost;
  Outcome<T> out;
  out.error = DbusError(e);
  return out;
}

}  // namespace

uint32_t PropertyBits(const std::vector<std::string>& flags) {
  uint32_t bits = 0;
  for (const auto& flag : flags)
    for (const auto& known : names::kCharacteristicFlags)
      if (flag == known.flag) bits |= known.bit;
  return bits;
}

rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> DiscoverServices(std::shared_ptr<Bus> bus,
                                                                                   std::string device) {
  using Out = Outcome<rt::Ref<rt::IGattDeviceServicesResult>>;
  return Operation<rt::Ref<rt::IGattDeviceServicesResult>>::Start([bus, device]() -> Out {
    auto unreachable = [] { return Out{rt::AsyncStatus::Completed, std::make_shared<ServicesResult>(Status::Unreachable, std::vector<rt::Ref<rt::IGattDeviceService>>{}), Error()}; };
    if (!Connected(*bus, device)) return unreachable();
    // Until bluetoothd has resolved the services, or the link drops.
    bool connected_seen = false;
    auto state = bus->Objects().WaitForDevice(
        device,
        [&](const std::optional<DeviceInfo>& d) {
          if (!d) return true;
          if (d->connected) connected_seen = true;
          return d->services_resolved || (connected_seen && !d->connected);
        },
        CurrentTimeouts().services_resolved);
    if (!state || !state->services_resolved) return unreachable();
    // The objects as they are now, whatever signals are still on their way.
    if (Error err = bus->Refresh()) return Out{rt::AsyncStatus::Completed, nullptr, err};
    std::vector<rt::Ref<rt::IGattDeviceService>> services;
    for (auto& [path, info] : bus->Objects().Services(device))
      services.push_back(std::make_shared<GattDeviceService>(bus, path, info.uuid));
    return Out{rt::AsyncStatus::Completed, std::make_shared<ServicesResult>(Status::Success, std::move(services)),
               Error()};
  });
}

Result<rt::Guid> GattDeviceService::get_Uuid() { return {rt::GuidFromText(uuid_), Error()}; }

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>>>
GattDeviceService::GetCharacteristicsWithCacheModeAsync(rt::BluetoothCacheMode) {
  using Out = Outcome<rt::Ref<rt::IGattCharacteristicsResult>>;
  return {Operation<rt::Ref<rt::IGattCharacteristicsResult>>::Start([bus = bus_, path = path_]() -> Out {
            std::vector<rt::Ref<rt::IGattCharacteristic>> list;
            if (!Connected(*bus, DevicePathOf(path))) {
              return Out{rt::AsyncStatus::Completed, std::make_shared<CharacteristicsResult>(Status::Unreachable, list),
                         Error()};
            }
            for (auto& [char_path, info] : bus->Objects().Characteristics(path)) {
              list.push_back(
                  std::make_shared<GattCharacteristic>(bus, char_path, info.uuid, PropertyBits(info.flags)));
            }
            return Out{rt::AsyncStatus::Completed,
                       std::make_shared<CharacteristicsResult>(Status::Success, std::move(list)), Error()};
          }),
          Error()};
}

GattCharacteristic::~GattCharacteristic() {
  if (listener_) bus_->Objects().Unlisten(listener_);
}

Result<rt::Guid> GattCharacteristic::get_Uuid() { return {rt::GuidFromText(uuid_), Error()}; }

Result<uint32_t> GattCharacteristic::get_CharacteristicProperties() { return {properties_, Error()}; }

Result<rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>>> GattCharacteristic::WriteValueWithOptionAsync(
    const rt::Ref<rt::IBuffer>& value, rt::GattWriteOption option) {
  const Buffer* buffer = AsBuffer(value);
  if (!buffer) return {nullptr, InvalidPointerError()};
  using Out = Outcome<Status>;
  const std::string type = option == rt::GattWriteOption::WriteWithResponse ? "request" : "command";
  return {Operation<Status>::Start([bus = bus_, path = path_, bytes = buffer->bytes(), type]() -> Out {
            try {
              const std::map<std::string, sdbus::Variant> options{{"type", sdbus::Variant(type)}};
              bus->Call(path, names::kGattCharacteristic, "WriteValue", CurrentTimeouts().call,
                        [&](sdbus::MethodCall& call) { call << bytes << options; });
              return Out{rt::AsyncStatus::Completed, Status::Success, Error()};
            } catch (const sdbus::Error& e) {
              return Failed(*bus, path, e, Out{rt::AsyncStatus::Error, Status::Unreachable, LinkLostError()});
            }
          }),
          Error()};
}

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>>> GattCharacteristic::ReadValueWithCacheModeAsync(
    rt::BluetoothCacheMode) {
  using Out = Outcome<rt::Ref<rt::IGattReadResult>>;
  return {Operation<rt::Ref<rt::IGattReadResult>>::Start([bus = bus_, path = path_]() -> Out {
            try {
              std::vector<uint8_t> value;
              bus->Call(
                  path, names::kGattCharacteristic, "ReadValue", CurrentTimeouts().call,
                  [](sdbus::MethodCall& call) { call << std::map<std::string, sdbus::Variant>{}; },
                  [&value](sdbus::MethodReply& reply) { reply >> value; });
              return Out{rt::AsyncStatus::Completed,
                         std::make_shared<ReadResult>(Status::Success, std::make_shared<Buffer>(std::move(value))),
                         Error()};
            } catch (const sdbus::Error& e) {
              // As the platform reports a read on a dropped link: no value.
              return Failed(*bus, path, e,
                            Out{rt::AsyncStatus::Completed, std::make_shared<ReadResult>(Status::Unreachable, nullptr),
                                Error()});
            }
          }),
          Error()};
}

Result<rt::EventRegistrationToken> GattCharacteristic::add_ValueChanged(rt::Ref<rt::ValueChangedHandler> handler) {
  if (!handler) return {{}, InvalidPointerError()};
  const auto token = value_changed_.Add(std::move(handler));
  std::lock_guard lock(mu_);
  if (!listener_) {
    listener_ = bus_->Objects().Listen([weak = weak_from_this(), bus = std::weak_ptr<Bus>(bus_),
                                        path = path_](const CacheEvent& event) {
      if (event.kind != CacheEvent::Kind::ValueChanged || event.path != path) return;
      auto self = weak.lock();
      auto live_bus = bus.lock();
      if (!self || !live_bus) return;
      // bluetoothd also updates Value after a read; only a subscribed value is a notification.
      auto info = live_bus->Objects().Characteristic(path);
      if (!info || !info->notifying) return;
      auto args = std::make_shared<ValueChangedArgs>(event.value);
      Workers::Get().Post([self, args] { self->value_changed_.Raise(self, args); });
    });
  }
  return {token, Error()};
}

Result<rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>>>
GattCharacteristic::WriteClientCharacteristicConfigurationDescriptorAsync(
    rt::GattClientCharacteristicConfigurationDescriptorValue value) {
  using Out = Outcome<Status>;
  const char* method =
      value == rt::GattClientCharacteristicConfigurationDescriptorValue::None ? "StopNotify" : "StartNotify";
  return {Operation<Status>::Start([bus = bus_, path = path_, method]() -> Out {
            try {
              bus->Call(path, names::kGattCharacteristic, method, CurrentTimeouts().call);
              return Out{rt::AsyncStatus::Completed, Status::Success, Error()};
            } catch (const sdbus::Error& e) {
              return Failed(*bus, path, e, Out{rt::AsyncStatus::Completed, Status::Unreachable, Error()});
            }
          }),
          Error()};
}

}  // namespace velnor::bluez
