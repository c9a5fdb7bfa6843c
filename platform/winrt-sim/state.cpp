/*
 * Keeps the single simulated world with its faults, call trace and air log, shared by the
 * simulator's objects behind one mutex. Runtime members report through Enter, which records the
 * call and decides whether a fault applies; writes are recorded through LogWriteLocked. Methods
 * ending in Locked rely on the caller holding mu, while Enter, EnterFailing and ResetTo take it
 * themselves and must be called without it. ResetTo swaps in a new world once pending work has
 * been given time to finish.
 */
#include "platform/winrt-sim/state.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/winrt-sim/dispatcher.h"

namespace velnor::winrt_sim {

std::string AddressText(uint64_t number) {
  // Six pairs of digits, five colons and the terminator make 18. 0x0123456789AB gives
  // "01:23:45:67:89:AB".
  char out[18];
  std::snprintf(out, sizeof out, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((number >> 40) & 0xFF),
                unsigned((number >> 32) & 0xFF), unsigned((number >> 24) & 0xFF), unsigned((number >> 16) & 0xFF),
                unsigned((number >> 8) & 0xFF), unsigned(number & 0xFF));
  return out;
}

namespace {
constexpr size_t kMaxCalls = 1'000'000;
}  // namespace

State& State::Get() {
  // Never destroyed: simulator threads may still run when the process ends.
  static State* state = new State();
  return *state;
}

State::State() {
  // An unset or empty variable, an unreadable file and a world that does not parse all leave the
  // default world in place; the last two also print a message.
  if (const char* path = std::getenv("VELNOR_SIM_BT_WORLD"); path && *path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "winrt-sim: cannot read world file %s; the radio stays silent\n", path);
    } else if (auto [world, err] = ParseWorld(text.str()); err) {
      std::fprintf(stderr, "winrt-sim: world file %s: %s; the radio stays silent\n", path, err.Text().c_str());
    } else {
      // Plain "world" is the parsed local here and hides the member.
      this->world = std::move(world);
    }
  }
  if (const char* path = std::getenv("VELNOR_SIM_BT_AIRLOG"); path && *path) {
    // Opened once per process and emptied then. ResetTo does not reopen it, so the lines of later
    // worlds follow on, with their times starting again from zero.
    air_file_ = std::fopen(path, "w");
    if (!air_file_) std::fprintf(stderr, "winrt-sim: cannot open air log %s\n", path);
  }
}

Error State::InjectedError(std::string_view member) {
  return Error::New(std::string(member) + " failed (0x80004005)");
}

std::optional<Fault> State::Enter(std::string_view member, const std::string& address,
                                  const std::string& characteristic) {
  std::lock_guard lock(mu);
  // Bounded, for programs that run a long time on the simulator.
  if (calls.size() < kMaxCalls) calls.emplace_back(member);
  // The first fault that matches and is ready decides the call. An empty address or characteristic
  // in a fault matches any.
  for (auto& f : world.faults) {
    if (f.member != member) continue;
    if (!f.address.empty() && f.address != address) continue;
    if (!f.characteristic.empty() && f.characteristic != characteristic) continue;
    if (f.count == 0) continue;
    // With skip 1 and count 2, the first matching call passes, the second and third are hit, and
    // the fourth passes again. While one fault is skipping, a later one in the list can still
    // catch the call.
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    // A negative count is never lowered, so such a fault does not run out.
    if (f.count > 0) --f.count;
    // Handled here and not reported: the call goes on and meets a peripheral that is already out
    // of reach.
    if (f.effect == "lose_link") {
      if (auto p = FindLocked(address)) p->reachable = false;
      return std::nullopt;
    }
    return f;
  }
  return std::nullopt;
}

Error State::EnterFailing(std::string_view member, const std::string& address, const std::string& characteristic) {
  auto fault = Enter(member, address, characteristic);
  // Other effects do not stop the call here; members that act on them use Enter.
  if (fault && fault->effect == "fail") return InjectedError(member);
  return Error();
}

std::shared_ptr<PeripheralModel> State::FindLocked(uint64_t address_number) {
  for (auto& p : world.peripherals)
    if (p->address_number == address_number) return p;
  return nullptr;
}

std::shared_ptr<PeripheralModel> State::FindLocked(const std::string& address) {
  for (auto& p : world.peripherals)
    if (p->address == address) return p;
  return nullptr;
}

std::chrono::milliseconds State::SinceLoadLocked() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loaded);
}

bool State::LinkUpLocked(PeripheralModel& p) {
  // The deadline is applied when somebody asks, not by a timer. With lose_link_after at 50 ms, a
  // query at 49 ms leaves the link alone and one at 50 ms drops it; a negative value means no
  // deadline.
  if (p.lose_link_after.count() >= 0 && SinceLoadLocked() >= p.lose_link_after) p.reachable = false;
  return p.LinkUp();
}

void State::LogWriteLocked(const PeripheralModel& p, const std::string& service, const std::string& characteristic,
                           const std::vector<uint8_t>& bytes, bool with_response) {
  AirLogEntry e;
  e.time_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loaded).count();
  e.address = p.address;
  e.service = service;
  e.characteristic = characteristic;
  e.bytes = bytes;
  e.with_response = with_response;
  if (air_file_) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
      // High half first, so 0x9A is written as "9a".
      hex += kDigits[b >> 4];
      hex += kDigits[b & 0x0F];
    }
    nlohmann::json line = {{"time", e.time_ms},          {"address", e.address},
                           {"service", e.service},       {"characteristic", e.characteristic},
                           {"bytes", hex},               {"withResponse", e.with_response}};
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), air_file_);
    // Flushed per line, so earlier writes are in the file even if the process ends abruptly.
    std::fflush(air_file_);
  }
  air.push_back(std::move(e));
}

Error State::ResetTo(const std::string& world_json) {
  World next;
  if (!world_json.empty()) {
    auto [parsed, err] = ParseWorld(world_json);
    // Returns before anything is touched, so a bad text leaves the current world running.
    if (err) return err;
    next = std::move(parsed);
  }
  {
    std::lock_guard lock(mu);
    ++generation;  // stale radio ticks end themselves
    watchers.clear();
  }
  // Waits without mu, because pending work that needs the mutex could otherwise not finish.
  Dispatcher::Get().Quiesce(std::chrono::seconds(2));
  std::lock_guard lock(mu);
  world = std::move(next);
  initialised.reset();
  calls.clear();
  air.clear();
  // Air log times and lose_link_after both count from here.
  loaded = std::chrono::steady_clock::now();
  return Error();
}

}  // namespace velnor::winrt_sim
