#include "velnor-video-tracking/task_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace velnor::tracking {

struct TaskPool::Batch {
  size_t count = 0;
  const std::function<void(size_t)>* task = nullptr;
  std::atomic<size_t> next{0};
  // Guarded by mu.
  std::mutex mu;
  std::condition_variable finished;
  size_t done = 0;
  std::exception_ptr error;
};

TaskPool::TaskPool(size_t workers) {
  threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

TaskPool& TaskPool::Shared() {
  static TaskPool pool([] {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 1 ? size_t{hw - 1} : size_t{1};
  }());
  return pool;
}

// Claims and runs tasks of the batch until none is left unclaimed.
void TaskPool::Work(Batch& batch) {
  size_t ran = 0;
  std::exception_ptr error;
  for (size_t i; (i = batch.next.fetch_add(1)) < batch.count;) {
    try {
      (*batch.task)(i);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    ++ran;
  }
  if (ran == 0) return;
  std::lock_guard lock(batch.mu);
  // The exception changes hands under the lock: once the batch is done, no
  // worker holds a reference to it.
  if (error && !batch.error) batch.error = std::move(error);
  error = nullptr;
  batch.done += ran;
  if (batch.done == batch.count) batch.finished.notify_all();
}

void TaskPool::WorkerLoop() {
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      batch = queue_.front();
      // A batch whose tasks are all claimed leaves the queue; its claimers finish it.
      if (batch->next.load() >= batch->count) {
        queue_.pop_front();
        continue;
      }
    }
    Work(*batch);
  }
}

void TaskPool::RunAll(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  auto batch = std::make_shared<Batch>();
  batch->count = count;
  batch->task = &task;
  if (count > 1 && !threads_.empty()) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(batch);
    }
    wake_.notify_all();
  }
  Work(*batch);
  std::exception_ptr error;
  {
    std::unique_lock lock(batch->mu);
    batch->finished.wait(lock, [&] { return batch->done == batch->count; });
    error = std::move(batch->error);
  }
  {
    std::lock_guard lock(mu_);
    auto it = std::find(queue_.begin(), queue_.end(), batch);
    if (it != queue_.end()) queue_.erase(it);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace velnor::tracking
