#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "velnor-core/clock.h"
#include "velnor-native-bt/timer_service.h"

namespace velnor::bt {

// Forgets every sighting of an address `Lifetime` after it, as if each
// sighting armed a timer of its own, but with one timer for all: the pending
// expiries are kept in deadline order, and the sightings of an address that
// fall within `Merge` of the first of them share one expiry, at the deadline
// of the last. So an address has at most Lifetime / Merge expiries pending
// however often it advertises, and each sighting is forgotten at most `Merge`
// after the moment its own timer would have fired.
class SeenExpiry {
 public:
  using Expire = std::function<void(const std::string& address)>;

  // `expire` runs on the timers' task and must not block. `clock` must read
  // the same time as `timers`.
  SeenExpiry(TimerService& timers, Clock& clock, Expire expire);
  // No expiry runs once it has returned.
  ~SeenExpiry();
  SeenExpiry(const SeenExpiry&) = delete;
  SeenExpiry& operator=(const SeenExpiry&) = delete;

  void Sighted(const std::string& address);
  size_t Pending() const;

  Clock::duration Lifetime = std::chrono::seconds(600);
  Clock::duration Merge = std::chrono::seconds(1);

 private:
  struct State;
  static void Fire(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace velnor::bt
