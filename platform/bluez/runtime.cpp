/*
 * Holds the process-wide state of the backend and the runtime object that hands out its classes.
 * RoInitialize has to succeed first: it opens the bus, picks an adapter and marks the state
 * initialised, and until then ActivateInstance and GetActivationFactory answer with
 * NotInitialisedError. The bus and the adapter path share one mutex, the timeouts have another.
 * Reset takes the state back to uninitialised, after which RoInitialize can run again.
 */
#include "platform/bluez/runtime.h"

#include <mutex>

#include "platform/bluez/control.h"
#include "platform/bluez/device.h"
#include "platform/bluez/streams.h"
#include "platform/bluez/watcher.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

struct State {
  std::mutex mu;  // held while initialising, across the calls that reach bluetoothd
  std::string address;
  std::shared_ptr<Bus> bus;  // open from the first initialisation that reached bluetoothd
  bool initialised = false;
  std::string adapter;
};

struct Limits {
  std::mutex mu;  // apart from the state's: the initialisation's calls read these
  Timeouts timeouts;
};

// Never deleted, so no destructor runs at exit and a thread still running then can go on locking
// the mutex.
Limits& TheLimits() {
  static Limits* limits = new Limits();  // lives for the whole process
  return *limits;
}

State& TheState() {
  static State* state = new State();  // lives for the whole process
  return *state;
}

class Runtime final : public rt::Runtime {
 public:
  // Reaches bluetoothd and its first adapter, which must be powered. A
  // failure leaves the runtime uninitialised, so the next call tries again.
  Error RoInitialize(rt::InitType) override {
    auto& s = TheState();
    std::lock_guard lock(s.mu);
    // A repeated call succeeds at once and does not look at the bus or the adapter again.
    if (s.initialised) return Error();
    if (!s.bus) {
      auto [bus, err] = Bus::Open(s.address);
      if (err) return err;
      // Kept before the adapter is checked. If the adapter turns out to be powered off, this call
      // fails, but the next one refreshes the same bus instead of opening a second one.
      s.bus = bus;
    } else if (Error err = s.bus->Refresh()) {
      return err;
    }
    auto adapter = s.bus->Objects().FirstAdapter();
    if (!adapter) return Error::New("bluez: bluetoothd has no Bluetooth adapter");
    if (!adapter->second.powered) {
      return Error::New("bluez: the Bluetooth adapter " + adapter->first + " is powered off");
    }
    s.adapter = adapter->first;
    // Set last, so a true flag implies that both the bus and the adapter path are in place.
    s.initialised = true;
    return Error();
  }

  Result<rt::Ref<rt::Inspectable>> ActivateInstance(std::string_view class_name) override {
    auto [bus, adapter] = Initialised();
    // A null bus stands for an uninitialised runtime, which is how Initialised reports it.
    if (!bus) return {nullptr, NotInitialisedError()};
    if (class_name == rt::kAdvertisementWatcherClass) return {std::make_shared<Watcher>(bus, adapter), Error()};
    if (class_name == rt::kDataWriterClass) return {std::make_shared<DataWriter>(), Error()};
    return {nullptr, ClassNotRegistered()};
  }

  Result<rt::Ref<rt::Inspectable>> GetActivationFactory(std::string_view class_name) override {
    auto [bus, adapter] = Initialised();
    if (!bus) return {nullptr, NotInitialisedError()};
    if (class_name == rt::kBluetoothLEDeviceClass) return {std::make_shared<LEDeviceStatics>(bus, adapter), Error()};
    if (class_name == rt::kGattSessionClass) return {std::make_shared<GattSessionStatics>(bus), Error()};
    if (class_name == rt::kDataReaderClass) return {std::make_shared<DataReaderStatics>(), Error()};
    return {nullptr, ClassNotRegistered()};
  }

  Error ObjectClosedError() override { return ClosedError(); }
  // The namespace has to be named here: inside the class the plain name finds this method, which
  // would then call itself without end.
  Error NoInterfaceError() override { return bluez::NoInterfaceError(); }
  Error InvalidPointerError() override { return bluez::InvalidPointerError(); }

 private:
  // Copies both values under one lock, so they belong to the same initialisation. The shared
  // pointer keeps the bus alive for the caller even if Reset runs straight afterwards.
  std::pair<std::shared_ptr<Bus>, std::string> Initialised() {
    auto& s = TheState();
    std::lock_guard lock(s.mu);
    if (!s.initialised) return {nullptr, ""};
    return {s.bus, s.adapter};
  }
  static Error ClassNotRegistered() {
    static const Error e = Error::New("bluez: no such runtime class");
    return e;
  }
};

}  // namespace

rt::Runtime& BluezRuntime() {
  static Runtime* runtime = new Runtime();  // lives for the whole process
  return *runtime;
}

// Gives null also when a bus is open but the initialisation failed later, for example because no
// adapter was found.
std::shared_ptr<Bus> CurrentBus() {
  auto& s = TheState();
  std::lock_guard lock(s.mu);
  return s.initialised ? s.bus : nullptr;
}

// Empty until an initialisation has succeeded, and again after Reset.
std::string AdapterPath() {
  auto& s = TheState();
  std::lock_guard lock(s.mu);
  return s.adapter;
}

void SetTimeouts(const Timeouts& timeouts) {
  auto& l = TheLimits();
  std::lock_guard lock(l.mu);
  l.timeouts = timeouts;
}

Timeouts CurrentTimeouts() {
  auto& l = TheLimits();
  std::lock_guard lock(l.mu);
  return l.timeouts;
}

// The address is read only when a bus is opened. While the state still holds a bus, a new address
// has no effect until Reset has dropped it.
void UseBusAddress(const std::string& address) {
  auto& s = TheState();
  std::lock_guard lock(s.mu);
  s.address = address;
}

bool Reset() {
  // Done before the lock is taken, since a worker that calls CurrentBus or AdapterPath needs the
  // same mutex to finish. The state is cleared even when this returns false.
  const bool quiet = Quiesce();
  std::shared_ptr<Bus> bus;
  {
    auto& s = TheState();
    std::lock_guard lock(s.mu);
    s.initialised = false;
    s.adapter.clear();
    // Moved out so that, if this is the last reference, the bus is destroyed with the mutex free.
    bus = std::move(s.bus);
  }
  bus.reset();  // closed here unless objects of a test still hold it
  return quiet;
}

bool Quiesce() { return Workers::Get().Quiesce(std::chrono::seconds(2)); }

Error NotInitialisedError() {
  static const Error e = Error::New("bluez: the runtime is not initialised");
  return e;
}
Error ClosedError() {
  static const Error e = Error::New("bluez: the object has been closed");
  return e;
}
Error NoInterfaceError() {
  static const Error e = Error::New("bluez: no such interface supported");
  return e;
}
Error InvalidPointerError() {
  static const Error e = Error::New("bluez: no object where one is required");
  return e;
}
Error OperationNotFinishedError() {
  static const Error e = Error::New("bluez: the operation has not finished");
  return e;
}
Error HandlerAlreadySetError() {
  static const Error e = Error::New("bluez: a completion handler is already installed");
  return e;
}
Error NoHandlerError() { return InvalidPointerError(); }

}  // namespace velnor::bluez
