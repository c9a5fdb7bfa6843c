#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "velnor-core/clock.h"
#include "velnor-native-bt/timer_queue.h"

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

  // `expire` runs on the timer thread and must not block.
  SeenExpiry(TimerQueue& timers, Clock& clock, Expire expire);
  ~SeenExpiry();
  SeenExpiry(const SeenExpiry&) = delete;
  SeenExpiry& operator=(const SeenExpiry&) = delete;

  void Sighted(const std::string& address);
  size_t Pending() const;

  Clock::duration Lifetime = std::chrono::seconds(600);
  Clock::duration Merge = std::chrono::seconds(1);

 private:
  using Queue = std::multimap<Clock::time_point, std::string>;
  void ArmLocked();
  void Fire();

  TimerQueue& timers_;
  Clock& clock_;
  Expire expire_;
  mutable std::mutex mu_;
  Queue queue_;
  struct Latest {
    Queue::iterator expiry;
    Clock::time_point first;  // deadline of the group's first sighting
  };
  std::unordered_map<std::string, Latest> latest_;
  TimerQueue::Id timer_ = 0;
  Clock::time_point armed_for_{};
};

}  // namespace velnor::bt
