#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velnor::tracking {

// A fixed set of worker threads that run the tasks of one frame (the pool
// refresh and one task per target, up to a few hundred a frame) without a
// thread each. The caller of RunAll helps with its own batch, so a task may
// itself call RunAll on the same pool without waiting on a busy worker.
class TaskPool {
 public:
  // `workers` threads besides the callers; 0 runs every task on the caller.
  explicit TaskPool(size_t workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs task(0) .. task(count - 1), in no fixed order and possibly at the
  // same time, and returns when every one has finished. The first exception a
  // task throws is thrown again here, after all the others have ended.
  void RunAll(size_t count, const std::function<void(size_t)>& task);

  size_t Workers() const { return threads_.size(); }

  // The process's pool: one worker per hardware thread, less the caller.
  static TaskPool& Shared();

 private:
  struct Batch;
  void WorkerLoop();
  static void Work(Batch& batch);

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velnor::tracking
