/*
 * Simulates the device side of the Bluetooth runtime: opening a device by address, pairing with it
 * and holding a GATT session. The objects are thin handles that share one PeripheralModel, so a
 * pairing made through one shows in the others, while a closed flag belongs to a single handle.
 * Calls enter State first, which records them and may return a fault. A fault either ends the call
 * at once or travels into the work that SimAsyncOperation runs later on a dispatcher thread. The
 * model's changing fields are read and written under the state's lock.
 */
#include "platform/winrt-sim/device.h"

#include <atomic>

#include "platform/winrt-sim/async_operation.h"
#include "platform/winrt-sim/event_source.h"
#include "platform/winrt-sim/gatt.h"
#include "platform/winrt-sim/type_signatures.h"

namespace velnor::winrt_sim {

namespace {

// Records the call; the closed-object error once the object is closed, else
// the error of a "fail" fault.
Error EnterOpen(const char* member, const PeripheralModel& p, const std::atomic<bool>& closed) {
  auto& s = State::Get();
  // Enter comes before the closed check, so a call on a closed object is still recorded. Being
  // closed then wins over an injected failure.
  auto fault = s.Enter(member, p.address);
  if (closed) return s.ClosedError();
  if (fault && fault->effect == "fail") return State::InjectedError(member);
  return Error();
}

// A new object of the peripheral, unless a fault at the member fails the
// call or gives no object.
template <class Interface, class Made>
Result<rt::Ref<Interface>> MakeUnlessFaulted(const char* member, const std::shared_ptr<PeripheralModel>& p) {
  auto fault = State::Get().Enter(member, p->address);
  if (fault && fault->effect == "fail") return {nullptr, State::InjectedError(member)};
  // A null fault is a success without an object: the caller gets an empty reference and no error.
  if (fault && fault->effect == "null") return {nullptr, Error()};
  return {std::make_shared<Made>(p), Error()};
}

// Carries the model itself, so that SimGattSessionStatics can cast the id back and open a session
// on the same peripheral.
class SimDeviceId final : public rt::IBluetoothDeviceId {
 public:
  explicit SimDeviceId(std::shared_ptr<PeripheralModel> p) : peripheral(std::move(p)) {}
  const std::shared_ptr<PeripheralModel> peripheral;
};

// Pair gives this to the handlers and reads accepted as soon as Raise returns, so an Accept that
// comes later no longer counts.
class SimPairingRequestArgs final : public rt::IDevicePairingRequestedEventArgs {
 public:
  explicit SimPairingRequestArgs(std::string address) : address_(std::move(address)) {}
  Error Accept() override {
    // An injected failure returns before the flag is set, so this call does not accept the
    // pairing.
    if (auto e = State::Get().EnterFailing("DevicePairingRequestedEventArgs.Accept", address_)) return e;
    accepted = true;
    return Error();
  }
  std::atomic<bool> accepted{false};

 private:
  const std::string address_;
};

class SimPairingResult final : public rt::IDevicePairingResult {
 public:
  SimPairingResult(rt::DevicePairingResultStatus status, std::string address)
      : status_(status), address_(std::move(address)) {}
  Result<rt::DevicePairingResultStatus> get_Status() override {
    if (auto e = State::Get().EnterFailing("DevicePairingResult.Status", address_)) return {{}, e};
    return {status_, Error()};
  }

 private:
  const rt::DevicePairingResultStatus status_;
  const std::string address_;
};

// Must be owned by a shared_ptr, as MakeUnlessFaulted makes it: PairAsync keeps the object alive
// for the queued work, and Pair passes it to the handlers as the sender.
class SimCustomPairing final : public rt::IDeviceInformationCustomPairing,
                               public std::enable_shared_from_this<SimCustomPairing> {
 public:
  explicit SimCustomPairing(std::shared_ptr<PeripheralModel> p)
      : peripheral_(std::move(p)), requested_(sig::kCustomPairing, sig::kPairingRequestedArgs) {}

  Result<rt::EventRegistrationToken> add_PairingRequested(rt::Ref<rt::PairingRequestedHandler> handler) override {
    if (auto e = State::Get().EnterFailing("DeviceInformationCustomPairing.add_PairingRequested",
                                           peripheral_->address))
      return {{}, e};
    return requested_.Add(std::move(handler));
  }

  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IDevicePairingResult>>>> PairAsync(
      rt::DevicePairingKinds kinds) override {
    auto fault = State::Get().Enter("DeviceInformationCustomPairing.PairAsync", peripheral_->address);
    // A fail fault is reported by the call itself. Error and canceled faults are left to Start,
    // which then skips Pair; null and status faults are handled inside Pair.
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("PairAsync")};
    auto self = shared_from_this();
    auto op = SimAsyncOperation<rt::Ref<rt::IDevicePairingResult>>::Start(
        sig::kPairingResult, "DeviceInformationCustomPairing.PairAsync", fault, [self, kinds, fault] {
          return self->Pair(kinds, fault);
        });
    return {op, Error()};
  }

 private:
  // Runs on a dispatcher thread after the latency. A peripheral that is already paired ends the
  // work early; otherwise pairing needs an accepted request, a model not set to fail, and a link
  // that is up.
  Outcome<rt::Ref<rt::IDevicePairingResult>> Pair(rt::DevicePairingKinds kinds, std::optional<Fault> fault) {
    auto& s = State::Get();
    const std::string& address = peripheral_->address;
    Outcome<rt::Ref<rt::IDevicePairingResult>> out;
    // The outcome's default status is Completed, so the operation succeeds with a null result.
    if (fault && fault->effect == "null") return out;
    if (fault && fault->effect == "status") {
      // The fault's number becomes the result status as it is, and the model's paired flag stays
      // untouched.
      out.result = std::make_shared<SimPairingResult>(static_cast<rt::DevicePairingResultStatus>(fault->status), address);
      return out;
    }
    bool raises;
    {
      // The lock covers just this check. Raise runs the handlers inline, and a handler may make
      // calls that take the same lock.
      std::lock_guard lock(s.mu);
      if (peripheral_->paired) {
        out.result = std::make_shared<SimPairingResult>(rt::DevicePairingResultStatus::AlreadyPaired, address);
        return out;
      }
      raises = peripheral_->raises_pairing_request;
    }
    // A peripheral that raises no request counts as accepted. One that does raise it starts as not
    // accepted, and if kinds lacks the ConfirmOnly bit no handler is called and the result is
    // NotPaired.
    bool accepted = !raises;
    if (raises && (static_cast<uint32_t>(kinds) & static_cast<uint32_t>(rt::DevicePairingKinds::ConfirmOnly))) {
      auto args = std::make_shared<SimPairingRequestArgs>(address);
      requested_.Raise(shared_from_this(), args);
      accepted = args->accepted;
    }
    // Locked again after the handlers have run, so the link is judged as it stands now and not as
    // it was before they started.
    std::lock_guard lock(s.mu);
    if (accepted && !peripheral_->pairing_fails && s.LinkUpLocked(*peripheral_)) {
      peripheral_->paired = true;
      out.result = std::make_shared<SimPairingResult>(rt::DevicePairingResultStatus::Paired, address);
    } else {
      out.result = std::make_shared<SimPairingResult>(rt::DevicePairingResultStatus::NotPaired, address);
    }
    return out;
  }

  const std::shared_ptr<PeripheralModel> peripheral_;
  EventSource<rt::IDeviceInformationCustomPairing, rt::IDevicePairingRequestedEventArgs> requested_;
};

class SimPairing final : public rt::IDeviceInformationPairing {
 public:
  explicit SimPairing(std::shared_ptr<PeripheralModel> p) : peripheral_(std::move(p)) {}
  Result<bool> get_CanPair() override {
    auto& s = State::Get();
    if (auto e = s.EnterFailing("DeviceInformationPairing.CanPair", peripheral_->address)) return {false, e};
    std::lock_guard lock(s.mu);
    return {peripheral_->can_pair, Error()};
  }
  // Each successful call makes a new object with its own handler list, so the handler must be
  // added to the same object that PairAsync is called on.
  Result<rt::Ref<rt::IDeviceInformationCustomPairing>> get_Custom() override {
    return MakeUnlessFaulted<rt::IDeviceInformationCustomPairing, SimCustomPairing>("DeviceInformationPairing.Custom",
                                                                                   peripheral_);
  }

 private:
  const std::shared_ptr<PeripheralModel> peripheral_;
};

class SimDeviceInformation final : public rt::IDeviceInformation {
 public:
  explicit SimDeviceInformation(std::shared_ptr<PeripheralModel> p) : peripheral_(std::move(p)) {}
  Result<rt::Ref<rt::IDeviceInformationPairing>> get_Pairing() override {
    return MakeUnlessFaulted<rt::IDeviceInformationPairing, SimPairing>("DeviceInformation.Pairing", peripheral_);
  }

 private:
  const std::shared_ptr<PeripheralModel> peripheral_;
};

// Objects handed out by this one hold the peripheral and not this handle, so closing the device
// does not close them.
class SimLEDevice final : public rt::IBluetoothLEDevice {
 public:
  explicit SimLEDevice(std::shared_ptr<PeripheralModel> p) : peripheral_(std::move(p)) {}

  Result<rt::Ref<rt::IBluetoothDeviceId>> get_BluetoothDeviceId() override {
    if (auto e = Check("BluetoothLEDevice.BluetoothDeviceId")) return {nullptr, e};
    return {std::make_shared<SimDeviceId>(peripheral_), Error()};
  }

  Result<rt::Ref<rt::IDeviceInformation>> get_DeviceInformation() override {
    if (auto e = Check("BluetoothLEDevice.DeviceInformation")) return {nullptr, e};
    return {std::make_shared<SimDeviceInformation>(peripheral_), Error()};
  }

  Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>>> GetGattServicesWithCacheModeAsync(
      rt::BluetoothCacheMode mode) override {
    auto& s = State::Get();
    // Written out instead of using Check because the fault itself is needed further on:
    // StartServiceDiscovery acts on null and status. The order is the same, closed before fail.
    auto fault = s.Enter("BluetoothLEDevice.GetGattServicesWithCacheModeAsync", peripheral_->address);
    if (closed_) return {nullptr, s.ClosedError()};
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("GetGattServicesWithCacheModeAsync")};
    return {StartServiceDiscovery(peripheral_, mode, fault), Error()};
  }

  Error Close() override {
    // An injected failure leaves the device open. Closing a second time is no error.
    if (auto e = State::Get().EnterFailing("BluetoothLEDevice.Close", peripheral_->address)) return e;
    closed_ = true;
    return Error();
  }

 private:
  Error Check(const char* member) { return EnterOpen(member, *peripheral_, closed_); }

  const std::shared_ptr<PeripheralModel> peripheral_;
  std::atomic<bool> closed_{false};
};

// Adds at most 1 to the peripheral's maintained count, which sessions of the same peripheral
// share; maintaining_ remembers whether this session's 1 is in it.
class SimGattSession final : public rt::IGattSession {
 public:
  explicit SimGattSession(std::shared_ptr<PeripheralModel> p) : peripheral_(std::move(p)) {}
  // Gives back the hold of a session dropped without Close. It takes the state's lock.
  ~SimGattSession() override { Unmaintain(); }

  Error put_MaintainConnection(bool value) override {
    auto& s = State::Get();
    if (auto e = Check("GattSession.MaintainConnection")) return e;
    std::lock_guard lock(s.mu);
    // Only a change moves the count: setting true twice adds 1 once, and setting false on a
    // session that never asked subtracts nothing.
    if (value && !maintaining_) ++peripheral_->maintained;
    if (!value && maintaining_) --peripheral_->maintained;
    maintaining_ = value;
    return Error();
  }

  Result<uint16_t> get_MaxPduSize() override {
    if (auto e = Check("GattSession.MaxPduSize")) return {0, e};
    std::lock_guard lock(State::Get().mu);
    return {peripheral_->mtu, Error()};
  }

  Error Close() override {
    if (auto e = State::Get().EnterFailing("GattSession.Close", peripheral_->address)) return e;
    closed_ = true;
    // The hold ends here and not with the last reference, so a closed session that is still
    // referenced no longer counts.
    Unmaintain();
    return Error();
  }

 private:
  Error Check(const char* member) { return EnterOpen(member, *peripheral_, closed_); }

  void Unmaintain() {
    std::lock_guard lock(State::Get().mu);
    // Both Close and the destructor come here; clearing the flag keeps the second run from
    // subtracting again.
    if (maintaining_) --peripheral_->maintained;
    maintaining_ = false;
  }

  const std::shared_ptr<PeripheralModel> peripheral_;
  std::atomic<bool> closed_{false};
  bool maintaining_ = false;  // guarded by the state's lock
};

}  // namespace

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>>> SimLEDeviceStatics::FromBluetoothAddressAsync(
    uint64_t address) {
  const std::string text = AddressText(address);
  auto fault = State::Get().Enter("BluetoothLEDevice.FromBluetoothAddressAsync", text);
  if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("FromBluetoothAddressAsync")};
  auto op = SimAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>::Start(
      sig::kLEDevice, "BluetoothLEDevice.FromBluetoothAddressAsync", fault, [address, fault] {
        Outcome<rt::Ref<rt::IBluetoothLEDevice>> out;
        // Gives the same result as an unknown address: a completed operation with a null device.
        if (fault && fault->effect == "null") return out;
        auto& s = State::Get();
        std::lock_guard lock(s.mu);
        // The lookup happens when the work runs, not when the call is made. Finding nothing is not
        // an error, so callers must check the device for null.
        if (auto p = s.FindLocked(address)) out.result = std::make_shared<SimLEDevice>(p);
        return out;
      });
  return {op, Error()};
}

Result<rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>>> SimGattSessionStatics::FromDeviceIdAsync(
    const rt::Ref<rt::IBluetoothDeviceId>& id) {
  // A null id, or one of another class, casts to null. The call is still entered before it is
  // refused.
  auto sim_id = std::dynamic_pointer_cast<SimDeviceId>(id);
  auto fault = State::Get().Enter("GattSession.FromDeviceIdAsync", sim_id ? sim_id->peripheral->address : "");
  if (!sim_id) return {nullptr, State::Get().InvalidPointerError()};
  if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("FromDeviceIdAsync")};
  auto peripheral = sim_id->peripheral;
  auto op = SimAsyncOperation<rt::Ref<rt::IGattSession>>::Start(
      sig::kSession, "GattSession.FromDeviceIdAsync", fault, [peripheral, fault] {
        Outcome<rt::Ref<rt::IGattSession>> out;
        if (fault && fault->effect == "null") return out;
        // The session is made without looking at the link, so having one does not show that the
        // peripheral can be reached.
        out.result = std::make_shared<SimGattSession>(peripheral);
        return out;
      });
  return {op, Error()};
}

}  // namespace velnor::winrt_sim
