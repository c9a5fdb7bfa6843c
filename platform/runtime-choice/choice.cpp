/*
 * Keeps one process-wide backend choice and hands out the Bluetooth runtime that matches it.
 */
#include "platform/runtime-choice/choice.h"

#include <atomic>
#include <cstdlib>

#include "bluetooth/runtime/runtime.h"
#include "platform/bluez/control.h"

namespace velnor::bluetooth::runtime {
// The simulator's runtime under another name (simulator_runtime.cpp).
Runtime& SimulatorRuntime();
}  // namespace velnor::bluetooth::runtime

namespace velnor::runtime_choice {

namespace {

std::atomic<Backend>& Chosen() {
  // Initialized on the first call, so changing the variable afterwards has no effect; from then on
  // the choice changes through Use.
  static std::atomic<Backend> chosen{FromEnvironment()};
  return chosen;
}

}  // namespace

Backend FromEnvironment() {
  const char* world = std::getenv("VELNOR_SIM_BT_WORLD");
  // An unset variable and an empty one both give Bluez.
  return world && *world ? Backend::Simulator : Backend::Bluez;
}

Backend Current() { return Chosen().load(); }

void Use(Backend backend) { Chosen().store(backend); }

}  // namespace velnor::runtime_choice

namespace velnor::bluetooth::runtime {

Runtime& CurrentRuntime() {
  return runtime_choice::Current() == runtime_choice::Backend::Simulator ? SimulatorRuntime() : bluez::BluezRuntime();
}

}  // namespace velnor::bluetooth::runtime
