#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace velnor::bt {

// Tasks of their own (connection attempts, rediscoveries, disconnections,
// speed lanes, scans), each on a thread that lets itself go when its task is
// done; the destructor waits for all of them, so no task outlives what it
// works on, and a process that ends holds no finished thread unjoined.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Go(std::function<void()> task);
  // Waits for every task started so far (and those they start meanwhile).
  // Not to be called from one of the group's own tasks.
  void Wait();
  size_t Running() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::thread> threads_;  // of the tasks still running
};

}  // namespace velnor::bt
