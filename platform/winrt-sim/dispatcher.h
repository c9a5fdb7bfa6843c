#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace velnor::winrt_sim {

// The simulator's threads: completions and events run here, never on the
// caller's thread. The pool grows when every worker is busy, so a handler
// that blocks (as a scan callback that connects may) cannot starve the rest.
class Dispatcher {
 public:
  static Dispatcher& Get();

  void Post(std::chrono::milliseconds delay, std::function<void()> task);

  // Waits until no task is queued or running; false when that did not happen
  // within the limit.
  bool Quiesce(std::chrono::milliseconds limit);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    std::function<void()> task;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : order > o.order; }
  };

  void Work();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable quiet_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
  uint64_t next_order_ = 0;
  int workers_ = 0;
  int idle_ = 0;
  int running_ = 0;
};

}  // namespace velnor::winrt_sim
