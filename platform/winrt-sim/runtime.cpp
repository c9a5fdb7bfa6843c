/*
 * Supplies the process-wide Bluetooth runtime, whose activation calls hand out simulator objects
 * in place of the platform's classes. An activation first records its call and takes any injected
 * failure, then checks that RoInitialize has run, and only then looks at the class, so refused
 * calls appear in the trace too. The initialised mode is kept in State rather than in the runtime
 * object, so a reset of the world clears it while references to the runtime stay valid.
 */
#include <string>

#include "bluetooth/runtime/runtime.h"
#include "platform/winrt-sim/device.h"
#include "platform/winrt-sim/state.h"
#include "platform/winrt-sim/streams.h"
#include "platform/winrt-sim/watcher.h"

namespace velnor::winrt_sim {

namespace {

// Keeps what follows the last dot, so "A.B.Watcher" becomes "Watcher"; a name without a dot is
// kept whole. Traces and faults use this form, as in "Watcher.ActivateInstance".
std::string ShortName(std::string_view class_name) {
  const auto dot = class_name.rfind('.');
  return std::string(dot == std::string_view::npos ? class_name : class_name.substr(dot + 1));
}

class SimRuntime final : public rt::Runtime {
 public:
  Error RoInitialize(rt::InitType kind) override {
    auto& s = State::Get();
    // Takes s.mu itself, so it has to run before the lock below.
    if (auto e = s.EnterFailing("RoInitialize")) return e;
    std::lock_guard lock(s.mu);
    // Repeating the same mode succeeds; a different one is refused and the first stays in force.
    if (s.initialised && *s.initialised != kind) {
      return Error::New("cannot change the thread mode after it is set (0x80010106)");
    }
    s.initialised = kind;
    return Error();
  }

  Result<rt::Ref<rt::Inspectable>> ActivateInstance(std::string_view class_name) override {
    auto& s = State::Get();
    const std::string name = ShortName(class_name);
    if (auto e = s.EnterFailing(name + ".ActivateInstance")) return {nullptr, e};
    if (auto e = CheckInitialised()) return {nullptr, e};
    // Compares the full name, not the short one, so classes that share a last part are not
    // confused.
    if (class_name == rt::kAdvertisementWatcherClass) return {std::make_shared<SimWatcher>(), Error()};
    if (class_name == rt::kDataWriterClass) return {std::make_shared<SimDataWriter>(), Error()};
    return {nullptr, ClassNotRegistered()};
  }

  Result<rt::Ref<rt::Inspectable>> GetActivationFactory(std::string_view class_name) override {
    auto& s = State::Get();
    const std::string name = ShortName(class_name);
    if (auto e = s.EnterFailing(name + ".GetActivationFactory")) return {nullptr, e};
    if (auto e = CheckInitialised()) return {nullptr, e};
    if (class_name == rt::kBluetoothLEDeviceClass) return {std::make_shared<SimLEDeviceStatics>(), Error()};
    if (class_name == rt::kGattSessionClass) return {std::make_shared<SimGattSessionStatics>(), Error()};
    if (class_name == rt::kDataReaderClass) return {std::make_shared<SimDataReaderStatics>(), Error()};
    return {nullptr, ClassNotRegistered()};
  }

  Error ObjectClosedError() override { return State::Get().ClosedError(); }
  Error NoInterfaceError() override { return State::Get().NoInterfaceError(); }
  Error InvalidPointerError() override { return State::Get().InvalidPointerError(); }

 private:
  // Locks s.mu, so callers must not hold it.
  Error CheckInitialised() {
    auto& s = State::Get();
    std::lock_guard lock(s.mu);
    return s.initialised ? Error() : s.NotInitialisedError();
  }
  Error ClassNotRegistered() { return class_not_registered_; }

  const Error class_not_registered_ = Error::New("class not registered (0x80040154)");
};

}  // namespace

}  // namespace velnor::winrt_sim

namespace velnor::bluetooth::runtime {

Runtime& CurrentRuntime() {
  // Concurrent first calls still construct a single runtime, as the language guarantees for a
  // local static.
  static Runtime* runtime = new winrt_sim::SimRuntime();  // lives for the whole process
  return *runtime;
}

}  // namespace velnor::bluetooth::runtime
