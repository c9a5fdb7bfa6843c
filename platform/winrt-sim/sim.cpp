/*
 * Lets tests inspect and disturb the simulated world held in State, under its mutex. Queries
 * return copies, so a result stays valid after a later reset. Where simulator objects have to be
 * called, they are collected under the lock and called after it is released. An unknown address or
 * characteristic is no error: queries give zero, false or an empty value, and actions do nothing.
 */
#include "platform/winrt-sim/sim.h"

#include "platform/winrt-sim/dispatcher.h"
#include "platform/winrt-sim/state.h"
#include "platform/winrt-sim/watcher.h"

namespace velnor::winrt_sim {

namespace {

// The caller holds s.mu. If several services have the same characteristic, the first in the
// world's order wins.
std::shared_ptr<CharacteristicModel> FindCharacteristicLocked(State& s, const std::string& address,
                                                              const std::string& characteristic) {
  auto p = s.FindLocked(UpperText(address));
  if (!p) return nullptr;
  const std::string text = UuidText(characteristic);
  for (auto& service : p->services)
    for (auto& c : service->characteristics)
      if (c->text == text) return c;
  return nullptr;
}

}  // namespace

Error Reset(const std::string& world_json) { return State::Get().ResetTo(world_json); }

std::vector<std::string> Calls() {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  return s.calls;
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  // rfind with position 0 matches only at the start of the text; an empty prefix keeps every call.
  for (auto& c : Calls())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

std::vector<AirLogEntry> AirLog() {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  return s.air;
}

int64_t LiveObjects() { return rt::Object::Live(); }

bool Quiesce() { return Dispatcher::Get().Quiesce(std::chrono::seconds(2)); }

void Notify(const std::string& address, const std::string& characteristic, const std::vector<uint8_t>& value) {
  auto& s = State::Get();
  // Strong references keep the sinks alive until their delivery has run; sinks already gone are
  // skipped.
  std::vector<std::shared_ptr<NotificationSink>> sinks;
  {
    std::lock_guard lock(s.mu);
    auto c = FindCharacteristicLocked(s, address, characteristic);
    if (!c || c->subscribed == 0) return;
    for (auto& weak : c->sinks)
      if (auto sink = weak.lock()) sinks.push_back(sink);
  }
  for (auto& sink : sinks) {
    // Posted rather than called, so Notify can return before the value arrives; Quiesce waits for
    // it. Each task carries its own copy of the value.
    Dispatcher::Get().Post(std::chrono::milliseconds(0), [sink, value] { sink->Deliver(value); });
  }
}

void StopWatchers() {
  auto& s = State::Get();
  std::vector<std::shared_ptr<SimWatcher>> running;
  {
    std::lock_guard lock(s.mu);
    for (auto& weak : s.watchers)
      if (auto w = weak.lock()) running.push_back(w);
  }
  // Runs without s.mu, so Abort is free to take it.
  for (auto& w : running) w->Abort();
}

void LoseLink(const std::string& address) {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  if (auto p = s.FindLocked(UpperText(address))) p->reachable = false;
}

bool IsPaired(const std::string& address) {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  auto p = s.FindLocked(UpperText(address));
  return p && p->paired;
}

int MaintainedSessions(const std::string& address) {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  auto p = s.FindLocked(UpperText(address));
  return p ? p->maintained : 0;
}

int Subscription(const std::string& address, const std::string& characteristic) {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  auto c = FindCharacteristicLocked(s, address, characteristic);
  // 0 also stands for an unknown characteristic, so a misspelt id looks like no subscription.
  return c ? c->subscribed : 0;
}

std::vector<uint8_t> Value(const std::string& address, const std::string& characteristic) {
  auto& s = State::Get();
  std::lock_guard lock(s.mu);
  auto c = FindCharacteristicLocked(s, address, characteristic);
  return c ? c->value : std::vector<uint8_t>{};
}

}  // namespace velnor::winrt_sim
