/*
 * Simulates GATT discovery, reads, writes and notifications on the shared peripheral models.
 * StartServiceDiscovery yields services, a service yields characteristics, and handles that reach
 * the same CharacteristicModel see the same value. Operations enter State on the caller's thread
 * to pick up a fault, then work on a dispatcher thread, touching the models under the state's
 * lock. Trouble with the peripheral is mostly told by the status inside a completed operation, so
 * callers must check both. Cached answers can come with the link down.
 */
#include "platform/winrt-sim/gatt.h"

#include "platform/winrt-sim/async_operation.h"
#include "platform/winrt-sim/event_source.h"
#include "platform/winrt-sim/streams.h"
#include "platform/winrt-sim/type_signatures.h"
#include "platform/winrt-sim/vector_view.h"

namespace velnor::winrt_sim {

namespace {

using Status = rt::GattCommunicationStatus;

// Compares the text and not the pointers, because a cached list and the current one may hold
// different objects for one service. The first match wins; null means there is none.
std::shared_ptr<ServiceModel> FindService(const std::vector<std::shared_ptr<ServiceModel>>& services,
                                          const std::string& text) {
  for (const auto& s : services)
    if (s->text == text) return s;
  return nullptr;
}

// The handlers of one characteristic object; notifications reach it through
// the model's weak list.
class ValueChangedSink final : public NotificationSink {
 public:
  ValueChangedSink() : source(sig::kCharacteristic, sig::kValueChangedArgs) {}
  void Deliver(const std::vector<uint8_t>& value) override;
  EventSource<rt::IGattCharacteristic, rt::IGattValueChangedEventArgs> source;
};

// Keeps its own copy of the value, so a later change in the model does not alter a notification
// already raised.
class SimValueChangedArgs final : public rt::IGattValueChangedEventArgs {
 public:
  explicit SimValueChangedArgs(std::vector<uint8_t> value) : value_(std::move(value)) {}
  Result<rt::Ref<rt::IBuffer>> get_CharacteristicValue() override {
    if (auto e = State::Get().EnterFailing("GattValueChangedEventArgs.CharacteristicValue")) return {nullptr, e};
    return {std::make_shared<SimBuffer>(value_), Error()};
  }

 private:
  const std::vector<uint8_t> value_;
};

void ValueChangedSink::Deliver(const std::vector<uint8_t>& value) {
  // The sender is null because the sink does not know its characteristic; handlers have to work
  // from the arguments alone. All handlers of one delivery share the same arguments object.
  source.Raise(nullptr, std::make_shared<SimValueChangedArgs>(value));
}

// The value is null for a read that did not succeed, and also beside Success under a null fault,
// so the status alone does not promise a buffer.
class SimReadResult final : public rt::IGattReadResult {
 public:
  SimReadResult(Status status, rt::Ref<rt::IBuffer> value) : status_(status), value_(std::move(value)) {}
  Result<Status> get_Status() override {
    if (auto e = State::Get().EnterFailing("GattReadResult.Status")) return {{}, e};
    return {status_, Error()};
  }
  Result<rt::Ref<rt::IBuffer>> get_Value() override {
    if (auto e = State::Get().EnterFailing("GattReadResult.Value")) return {nullptr, e};
    return {value_, Error()};
  }

 private:
  const Status status_;
  const rt::Ref<rt::IBuffer> value_;
};

// Value and subscription live in the shared model, while the handlers belong to this handle. It
// owns the sink that the model refers to weakly, so its handlers go when the handle goes.
class SimCharacteristic final : public rt::IGattCharacteristic {
 public:
  SimCharacteristic(std::shared_ptr<PeripheralModel> p, std::shared_ptr<ServiceModel> service,
                    std::shared_ptr<CharacteristicModel> model)
      : peripheral_(std::move(p)),
        service_(std::move(service)),
        model_(std::move(model)),
        sink_(std::make_shared<ValueChangedSink>()) {}

  Result<rt::Guid> get_Uuid() override {
    if (auto e = Enter("GattCharacteristic.Uuid")) return {{}, e};
    return {model_->uuid, Error()};
  }

  Result<uint32_t> get_CharacteristicProperties() override {
    if (auto e = Enter("GattCharacteristic.CharacteristicProperties")) return {0, e};
    return {model_->properties, Error()};
  }

  Result<rt::Ref<rt::IAsyncOperation<Status>>> WriteValueWithOptionAsync(const rt::Ref<rt::IBuffer>& value,
                                                                         rt::GattWriteOption option) override {
    auto fault = State::Get().Enter("GattCharacteristic.WriteValueWithOptionAsync", peripheral_->address, model_->text);
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("WriteValueWithOptionAsync")};
    // The bytes can be taken only from a SimBuffer: a null value or another buffer class gives the
    // invalid-pointer error, and no operation is started.
    auto buffer = std::dynamic_pointer_cast<SimBuffer>(value);
    if (!buffer) return {nullptr, State::Get().InvalidPointerError()};
    // The work captures the models and not this object, so the characteristic may be released
    // before the latency has passed.
    auto p = peripheral_;
    auto service = service_;
    auto model = model_;
    return {SimAsyncOperation<Status>::Start(
                sig::kCommunicationStatus, "GattCharacteristic.WriteValueWithOptionAsync", fault,
                [p, service, model, buffer, option, fault] {
                  Outcome<Status> out;
                  auto& s = State::Get();
                  std::lock_guard lock(s.mu);
                  if (!s.LinkUpLocked(*p)) {
                    // The world picks how a lost link looks to a writer: a completed operation
                    // with status Unreachable, or an operation that itself ends in Error.
                    if (s.world.unreachable_writes) {
                      out.result = Status::Unreachable;
                    } else {
                      out.status = rt::AsyncStatus::Error;
                      out.error = s.UnreachableError();
                    }
                    return out;
                  }
                  // Checked after the link, so a lost link wins over the fault. The write is
                  // neither stored nor logged.
                  if (fault && fault->effect == "status") {
                    out.result = static_cast<Status>(fault->status);
                    return out;
                  }
                  const bool with_response = option == rt::GattWriteOption::WriteWithResponse;
                  // Bit 0x08 of the properties allows writes with response and 0x04 those without.
                  // With properties of 0x08 alone, a write without response ends in ProtocolError.
                  const uint32_t needed = with_response ? 0x08 : 0x04;
                  if (!(model->properties & needed)) {
                    out.result = Status::ProtocolError;
                    return out;
                  }
                  // Replaces the whole value and leaves cached_value alone. Storing and logging
                  // under one lock keeps the log in the order of the writes.
                  model->value = buffer->bytes();
                  s.LogWriteLocked(*p, service->text, model->text, buffer->bytes(), with_response);
                  out.result = Status::Success;
                  return out;
                }),
            Error()};
  }

  // A cached read answers from the platform's cache when it holds the value,
  // without reaching the peripheral; every read from the device fills it.
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>>> ReadValueWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override {
    auto fault = State::Get().Enter("GattCharacteristic.ReadValueWithCacheModeAsync", peripheral_->address, model_->text);
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("ReadValueWithCacheModeAsync")};
    auto p = peripheral_;
    auto model = model_;
    return {SimAsyncOperation<rt::Ref<rt::IGattReadResult>>::Start(
                sig::kReadResult, "GattCharacteristic.ReadValueWithCacheModeAsync", fault,
                [p, model, fault, mode] {
                  Outcome<rt::Ref<rt::IGattReadResult>> out;
                  auto& s = State::Get();
                  std::lock_guard lock(s.mu);
                  // The test is whether a cached value is set, so an empty value read earlier
                  // still counts as cached.
                  const bool from_cache = mode == rt::BluetoothCacheMode::Cached && model->cached_value;
                  // Null and status faults pass the cache by, or a cached value would hide them.
                  // They then come after the link check, so with the link down the result is
                  // Unreachable instead.
                  if (from_cache && !(fault && (fault->effect == "null" || fault->effect == "status"))) {
                    out.result = std::make_shared<SimReadResult>(Status::Success,
                                                                 std::make_shared<SimBuffer>(*model->cached_value));
                  } else if (!s.LinkUpLocked(*p)) {
                    out.result = std::make_shared<SimReadResult>(Status::Unreachable, nullptr);
                  } else if (fault && fault->effect == "null") {
                    out.result = std::make_shared<SimReadResult>(Status::Success, nullptr);
                  } else if (fault && fault->effect == "status") {
                    out.result = std::make_shared<SimReadResult>(static_cast<Status>(fault->status), nullptr);
                  } else if (!(model->properties & 0x02)) {
                    // Bit 0x02 allows reads. The cached answer above does not look at it.
                    out.result = std::make_shared<SimReadResult>(Status::ProtocolError, nullptr);
                  } else {
                    // Example: a device read returns 01 and caches it, then a write stores 02. A
                    // cached read still returns 01, while an uncached one returns 02 and renews
                    // the cache.
                    model->cached_value = model->value;
                    out.result = std::make_shared<SimReadResult>(Status::Success, std::make_shared<SimBuffer>(model->value));
                  }
                  return out;
                }),
            Error()};
  }

  // Adding a handler does not subscribe: the model's subscribed field is set by the descriptor
  // write below.
  Result<rt::EventRegistrationToken> add_ValueChanged(rt::Ref<rt::ValueChangedHandler> handler) override {
    if (auto e = Enter("GattCharacteristic.add_ValueChanged")) return {{}, e};
    auto token = sink_->source.Add(std::move(handler));
    // The second member is the error, so this runs only when the handler was accepted. A refused
    // handler does not put the sink on the model's list.
    if (!token.second) {
      std::lock_guard lock(State::Get().mu);
      // The sink joins the list with the first accepted handler and once only; later handlers are
      // reached through the same sink.
      if (!registered_) model_->sinks.push_back(sink_);
      registered_ = true;
    }
    return token;
  }

  Result<rt::Ref<rt::IAsyncOperation<Status>>> WriteClientCharacteristicConfigurationDescriptorAsync(
      rt::GattClientCharacteristicConfigurationDescriptorValue value) override {
    auto fault = State::Get().Enter("GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
                                    peripheral_->address, model_->text);
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("WriteClientCharacteristicConfigurationDescriptorAsync")};
    auto p = peripheral_;
    auto model = model_;
    return {SimAsyncOperation<Status>::Start(
                sig::kCommunicationStatus, "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
                fault,
                [p, model, value, fault] {
                  Outcome<Status> out;
                  auto& s = State::Get();
                  std::lock_guard lock(s.mu);
                  // 1 asks for notifications and needs property bit 0x10; 2 asks for indications
                  // and needs 0x20. With properties of 0x10, writing 1 stores 1, while writing 2
                  // gives ProtocolError and keeps the former subscription. Writing 0 needs neither
                  // bit.
                  const int v = static_cast<int>(value);
                  if (!s.LinkUpLocked(*p)) {
                    // Unlike a value write, this does not consult unreachable_writes: a lost link
                    // is a status here, not a failed operation.
                    out.result = Status::Unreachable;
                  } else if (fault && fault->effect == "status") {
                    out.result = static_cast<Status>(fault->status);
                  } else if ((v == 1 && !(model->properties & 0x10)) || (v == 2 && !(model->properties & 0x20))) {
                    out.result = Status::ProtocolError;
                  } else {
                    model->subscribed = v;
                    out.result = Status::Success;
                  }
                  return out;
                }),
            Error()};
  }

 private:
  // For members that can only pass or fail. The asynchronous ones call State::Enter themselves
  // because they need the fault's effect and status later.
  Error Enter(const char* member) {
    return State::Get().EnterFailing(member, peripheral_->address, model_->text);
  }

  const std::shared_ptr<PeripheralModel> peripheral_;
  // Kept for the write log, which names the service as well as the characteristic.
  const std::shared_ptr<ServiceModel> service_;
  const std::shared_ptr<CharacteristicModel> model_;
  const std::shared_ptr<ValueChangedSink> sink_;
  bool registered_ = false;  // guarded by the state's lock
};

// Under a null fault the list is null while the status may still be Success, so callers need to
// check the list too.
class SimCharacteristicsResult final : public rt::IGattCharacteristicsResult {
 public:
  SimCharacteristicsResult(Status status, rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> list)
      : status_(status), list_(std::move(list)) {}
  Result<Status> get_Status() override {
    if (auto e = State::Get().EnterFailing("GattCharacteristicsResult.Status")) return {{}, e};
    return {status_, Error()};
  }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>>> get_Characteristics() override {
    if (auto e = State::Get().EnterFailing("GattCharacteristicsResult.Characteristics")) return {nullptr, e};
    return {list_, Error()};
  }

 private:
  const Status status_;
  const rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> list_;
};

// Does not hold a fixed set of characteristics: each discovery looks the service up again by its
// text, so a handle can outlive the service it stands for.
class SimService final : public rt::IGattDeviceService {
 public:
  SimService(std::shared_ptr<PeripheralModel> p, std::shared_ptr<ServiceModel> model)
      : peripheral_(std::move(p)), model_(std::move(model)) {}

  Result<rt::Guid> get_Uuid() override {
    if (auto e = State::Get().EnterFailing("GattDeviceService.Uuid", peripheral_->address)) return {{}, e};
    return {model_->uuid, Error()};
  }

  // A cached discovery answers from the platform's cache of the service when
  // it has one; otherwise, and always when uncached, from the peripheral.
  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>>> GetCharacteristicsWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override {
    auto fault = State::Get().Enter("GattDeviceService.GetCharacteristicsWithCacheModeAsync", peripheral_->address);
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("GetCharacteristicsWithCacheModeAsync")};
    auto p = peripheral_;
    auto model = model_;
    return {SimAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>::Start(
                sig::kCharacteristicsResult, "GattDeviceService.GetCharacteristicsWithCacheModeAsync", fault,
                [p, model, fault, mode] {
                  Outcome<rt::Ref<rt::IGattCharacteristicsResult>> out;
                  auto& s = State::Get();
                  std::vector<rt::Ref<rt::IGattCharacteristic>> items;
                  Status status = Status::Success;
                  {
                    std::lock_guard lock(s.mu);
                    // Set from the cache if the service is found there, otherwise from the
                    // peripheral's current services. It stays null if neither has it or the link
                    // is down.
                    std::shared_ptr<ServiceModel> source;
                    if (mode == rt::BluetoothCacheMode::Cached && p->cached_services) {
                      source = FindService(*p->cached_services, model->text);
                    }
                    // Only a cache miss needs the link. A cached request for a service absent from
                    // the cache ends here too.
                    if (!source && !s.LinkUpLocked(*p)) {
                      status = Status::Unreachable;
                    } else {
                      if (!source) source = FindService(p->services, model->text);
                      if (!source) {
                        status = Status::ProtocolError;  // the peripheral no longer has it
                      } else {
                        for (auto& c : source->characteristics) {
                          // Built on source, which need not be the same object as model, so that
                          // reads and writes go to the characteristics of the list that answered.
                          items.push_back(std::make_shared<SimCharacteristic>(p, source, c));
                        }
                      }
                    }
                  }
                  // Only the status is replaced; the items already found stay in the list, so a
                  // result can carry an error status and characteristics together.
                  if (fault && fault->effect == "status") status = static_cast<Status>(fault->status);
                  rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> list;
                  if (!(fault && fault->effect == "null")) {
                    list = std::make_shared<SimVectorView<rt::Ref<rt::IGattCharacteristic>>>(
                        "GattCharacteristicsResult.Characteristics", std::move(items), p->address);
                  }
                  out.result = std::make_shared<SimCharacteristicsResult>(status, std::move(list));
                  return out;
                }),
            Error()};
  }

 private:
  const std::shared_ptr<PeripheralModel> peripheral_;
  const std::shared_ptr<ServiceModel> model_;
};

class SimServicesResult final : public rt::IGattDeviceServicesResult {
 public:
  SimServicesResult(Status status, rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>> list)
      : status_(status), list_(std::move(list)) {}
  Result<Status> get_Status() override {
    if (auto e = State::Get().EnterFailing("GattDeviceServicesResult.Status")) return {{}, e};
    return {status_, Error()};
  }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>>> get_Services() override {
    if (auto e = State::Get().EnterFailing("GattDeviceServicesResult.Services")) return {nullptr, e};
    return {list_, Error()};
  }

 private:
  const Status status_;
  const rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>> list_;
};

}  // namespace

// A cached discovery answers from the platform's cache when it has one, even
// with the link down; otherwise, and always when uncached, from the peripheral.
rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> StartServiceDiscovery(
    std::shared_ptr<PeripheralModel> p, rt::BluetoothCacheMode mode, const std::optional<Fault>& fault) {
  // The fault arrives by reference but is captured by value, because the work runs after this
  // function has returned.
  return SimAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>::Start(
      sig::kServicesResult, "BluetoothLEDevice.GetGattServicesWithCacheModeAsync", fault, [p, fault, mode] {
        Outcome<rt::Ref<rt::IGattDeviceServicesResult>> out;
        // Here the whole result object is missing, whereas a characteristics discovery under the
        // same fault returns its result with a null list.
        if (fault && fault->effect == "null") return out;
        auto& s = State::Get();
        std::vector<rt::Ref<rt::IGattDeviceService>> items;
        Status status = Status::Success;
        {
          std::lock_guard lock(s.mu);
          // A cache that is present but empty still answers: the result is Success with no
          // services, and the link is not consulted.
          if (mode == rt::BluetoothCacheMode::Cached && p->cached_services) {
            for (auto& m : *p->cached_services) items.push_back(std::make_shared<SimService>(p, m));
          } else if (!s.LinkUpLocked(*p)) {
            // The items stay empty, so the caller gets an empty list and not a null one.
            status = Status::Unreachable;
          } else {
            for (auto& m : p->services) items.push_back(std::make_shared<SimService>(p, m));
          }
        }
        // Overrides Unreachable as well as Success, since it comes after the link check; the
        // services already collected are kept.
        if (fault && fault->effect == "status") status = static_cast<Status>(fault->status);
        out.result = std::make_shared<SimServicesResult>(
            status, std::make_shared<SimVectorView<rt::Ref<rt::IGattDeviceService>>>("GattDeviceServicesResult.Services",
                                                                                    std::move(items), p->address));
        return out;
      });
}

}  // namespace velnor::winrt_sim
