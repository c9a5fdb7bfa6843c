#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace velnor::bt {

// Tasks of their own (connection attempts, rediscoveries, disconnections),
// each on a thread; finished threads are joined as new ones start, and the
// destructor waits for all of them, so no task outlives what it works on.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Go(std::function<void()> task);
  // Waits for every task started so far (and those they start meanwhile).
  void Wait();
  size_t Running() const;

 private:
  struct Task {
    std::thread thread;
    bool done = false;
  };
  void Reap(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::list<Task> tasks_;
};

}  // namespace velnor::bt
