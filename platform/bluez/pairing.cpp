/*
 * Pairs a device through bluetoothd and reports the outcome as a status instead of an error. A
 * DeviceInformation leads through get_Pairing and get_Custom to a CustomPairing for the same bus
 * and object path; the caller adds its handlers there before it calls PairAsync. While the D-Bus
 * call waits, the agent puts its questions to that CustomPairing, and the handlers' answer comes
 * back through Request.
 */
#include "platform/bluez/pairing.h"

#include <atomic>

#include "platform/bluez/agent.h"
#include "platform/bluez/async_operation.h"
#include "platform/bluez/control.h"
#include "platform/bluez/names.h"
#include "platform/bluez/runtime.h"

namespace velnor::bluez {

namespace {

using PairingStatusValue = rt::DevicePairingResultStatus;

class PairingResult final : public rt::IDevicePairingResult {
 public:
  explicit PairingResult(PairingStatusValue status) : status_(status) {}
  Result<PairingStatusValue> get_Status() override { return {status_, Error()}; }

 private:
  const PairingStatusValue status_;
};

class PairingRequestedArgs final : public rt::IDevicePairingRequestedEventArgs {
 public:
  Error Accept() override {
    accepted_ = true;
    return Error();
  }
  bool accepted() const { return accepted_; }

 private:
  // Starts as false, so a request that no handler accepts counts as refused. One Accept is enough,
  // and nothing takes it back.
  std::atomic<bool> accepted_{false};
};

// A failed read counts as not paired. PairAsync then goes on to call Pair, where a paired device
// still shows up through the AlreadyExists error.
bool Paired(Bus& bus, const std::string& path) {
  try {
    return bus.DeviceFlag(path, "Paired");
  } catch (const sdbus::Error&) {
    return false;
  }
}

}  // namespace

Result<rt::Ref<rt::IDeviceInformationPairing>> DeviceInformation::get_Pairing() {
  return {std::make_shared<DeviceInformationPairing>(bus_, path_), Error()};
}

Result<bool> DeviceInformationPairing::get_CanPair() { return {bus_->Objects().Device(path_).has_value(), Error()}; }

Result<rt::Ref<rt::IDeviceInformationCustomPairing>> DeviceInformationPairing::get_Custom() {
  return {std::make_shared<CustomPairing>(bus_, path_), Error()};
}

Result<rt::EventRegistrationToken> CustomPairing::add_PairingRequested(rt::Ref<rt::PairingRequestedHandler> handler) {
  if (!handler) return {{}, InvalidPointerError()};
  return {requested_.Add(std::move(handler)), Error()};
}

bool CustomPairing::Request() {
  auto args = std::make_shared<PairingRequestedArgs>();
  requested_.Raise(shared_from_this(), args);
  // Read as soon as Raise returns, so an Accept that comes later has no effect.
  return args->accepted();
}

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IDevicePairingResult>>>> CustomPairing::PairAsync(
    rt::DevicePairingKinds) {
  using Out = Outcome<rt::Ref<rt::IDevicePairingResult>>;
  auto done = [](PairingStatusValue status) {
    return Out{rt::AsyncStatus::Completed, std::make_shared<PairingResult>(status), Error()};
  };
  // The operation holds the object through self, so it outlives a caller that drops its reference.
  return {Operation<rt::Ref<rt::IDevicePairingResult>>::Start([self = shared_from_this(), done]() -> Out {
            Bus& bus = *self->bus_;
            if (Paired(bus, self->path_)) return done(PairingStatusValue::AlreadyPaired);
            auto [agent, agent_err] = Agent::For(bus);
            if (agent_err) return done(PairingStatusValue::NotReadyToPair);
            // Must come before the call, since the agent is asked while Pair is still waiting.
            agent->Expect(self->path_, self);
            PairingStatusValue status = PairingStatusValue::Paired;
            try {
              bus.Call(self->path_, names::kDevice, "Pair", CurrentTimeouts().pair);
            } catch (const sdbus::Error& e) {
              status = PairingStatus(e.getName());
            }
            agent->Forget(self->path_);
            return done(status);
          }),
          Error()};
}

// Names without a case of their own end as NotPaired: org.bluez.Error.AuthenticationRejected does,
// while org.bluez.Error.InProgress gives NotReadyToPair.
rt::DevicePairingResultStatus PairingStatus(const std::string& error_name) {
  if (error_name == "org.bluez.Error.AlreadyExists") return PairingStatusValue::AlreadyPaired;
  if (error_name == "org.bluez.Error.InProgress" || error_name == "org.bluez.Error.NotReady")
    return PairingStatusValue::NotReadyToPair;
  return PairingStatusValue::NotPaired;
}

}  // namespace velnor::bluez
