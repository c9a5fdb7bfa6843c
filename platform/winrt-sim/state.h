#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/runtime/runtime.h"
#include "platform/winrt-sim/sim.h"
#include "platform/winrt-sim/world.h"

namespace velnor::winrt_sim {

class SimWatcher;

// The simulator's one state: the world, the runtime's initialisation, the
// call trace, the air log and the running watchers. One lock guards it all;
// no handler is ever called under it.
class State {
 public:
  static State& Get();

  std::mutex mu;
  World world;
  std::optional<rt::InitType> initialised;
  uint64_t generation = 0;
  std::chrono::steady_clock::time_point loaded = std::chrono::steady_clock::now();
  std::vector<std::string> calls;
  std::vector<AirLogEntry> air;
  std::vector<std::weak_ptr<SimWatcher>> watchers;

  // Records the call of `member` and gives the fault that applies to it. A
  // lose_link fault takes effect here and lets the call go on.
  std::optional<Fault> Enter(std::string_view member, const std::string& address = "",
                             const std::string& characteristic = "");
  // Enter, then the injected error of a "fail" fault, or no error.
  Error EnterFailing(std::string_view member, const std::string& address = "", const std::string& characteristic = "");

  std::shared_ptr<PeripheralModel> FindLocked(uint64_t address_number);
  std::shared_ptr<PeripheralModel> FindLocked(const std::string& address);
  std::chrono::milliseconds SinceLoadLocked() const;
  // Whether the peripheral's link is up now (a timed loss applies first).
  bool LinkUpLocked(PeripheralModel& p);

  // Appends to the air log (and its file). Lock held.
  void LogWriteLocked(const PeripheralModel& p, const std::string& service, const std::string& characteristic,
                      const std::vector<uint8_t>& bytes, bool with_response);

  Error NotInitialisedError() const { return not_initialised_; }
  Error ClosedError() const { return closed_; }
  Error NoInterfaceError() const { return no_interface_; }
  Error InvalidPointerError() const { return invalid_pointer_; }
  Error IllegalCallError() const { return illegal_call_; }
  Error UnreachableError() const { return unreachable_; }
  static Error InjectedError(std::string_view member);

  Error ResetTo(const std::string& world_json);

 private:
  State();
  std::FILE* air_file_ = nullptr;
  const Error not_initialised_ = Error::New("runtime not initialised (0x800401F0)");
  const Error closed_ = Error::New("the object has been closed (0x80000013)");
  const Error no_interface_ = Error::New("no such interface supported (0x80004002)");
  const Error invalid_pointer_ = Error::New("invalid pointer (0x80004003)");
  const Error illegal_call_ = Error::New("a method was called at an unexpected time (0x8000000E)");
  const Error unreachable_ = Error::New("the device is unreachable (0x80070490)");
};

}  // namespace velnor::winrt_sim
