#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace velnor::bluez {

// The threads on which this backend does its D-Bus calls and raises its
// completions and events, never on the bus's own event-loop thread (a handler
// that calls back into the runtime would wait there for itself). A new thread
// joins whenever every thread is busy, so a handler that blocks (a scan
// callback that connects) holds up nothing else.
class Workers {
 public:
  static Workers& Get();

  void Post(std::function<void()> task);

  // Waits until nothing is queued or running; false after the limit.
  bool Quiesce(std::chrono::milliseconds limit);

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable quiet_;
  std::deque<std::function<void()>> tasks_;
  int threads_ = 0;
  int waiting_ = 0;
  int busy_ = 0;
};

}  // namespace velnor::bluez
