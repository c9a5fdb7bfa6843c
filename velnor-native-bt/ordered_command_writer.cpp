/*
 * Push queues commands under a mutex, and one detached thread, started by the first successful
 * Push, takes them from the front and executes them. Both sides share a State that the thread
 * co-owns, so the writer can be destroyed during a write. Dropping happens in Push and Close,
 * never in the loop.
 */
#include "velnor-native-bt/ordered_command_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velnor::bt {

namespace {

struct Command {
  std::string target;
  std::vector<uint8_t> payload;
  uint64_t chain = 0;
};

}  // namespace

struct OrderedCommandWriter::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Command> queue;
  Clock* clock = nullptr;  // read only before Close
  Clock::duration stalled_after = kDefaultStalledAfter;
  size_t max_queued = kDefaultMaxQueued;
  // Meaningful only while busy is true.
  Clock::time_point busy_since;
  uint64_t dropped = 0;
  bool started = false;
  bool busy = false;
  bool closed = false;
  ExecuteFunction execute;

  // Runs on the writer thread, which owns a share of the state: after Close
  // the write in flight still finds its function, and the last share
  // releases it here rather than under a caller that has moved on.
  static void Loop(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      self->cv.wait(lock, [&] { return self->closed || !self->queue.empty(); });
      if (self->closed) break;
      Command command = std::move(self->queue.front());
      self->queue.pop_front();
      self->busy = true;
      self->busy_since = self->clock->Now();
      // execute is set once at construction and never changed.
      const ExecuteFunction& execute = self->execute;
      // Unlocked during the write, so Push, Pending and Close never wait for it, and the function
      // may itself call Close.
      lock.unlock();
      execute(command.target, command.payload);
      lock.lock();
      self->busy = false;
    }
    // Moved out under the lock but destroyed after the unlock, so destructors of captured objects
    // never run with the mutex held.
    ExecuteFunction released = std::move(self->execute);
    lock.unlock();
  }
};

OrderedCommandWriter::OrderedCommandWriter(ExecuteFunction execute, Clock& clock, Clock::duration stalled_after,
                                           size_t max_queued)
    : state_(std::make_shared<State>()) {
  state_->execute = std::move(execute);
  state_->clock = &clock;
  state_->stalled_after = stalled_after;
  // At least one, since Push with a bound of 0 would pop from an empty queue.
  state_->max_queued = std::max<size_t>(max_queued, 1);
}

OrderedCommandWriter::~OrderedCommandWriter() { Close(); }

bool OrderedCommandWriter::Push(std::string target, std::vector<uint8_t> payload, uint64_t chain) {
  std::lock_guard lock(state_->mu);
  if (state_->closed || !state_->execute) return false;
  if (!state_->started) {
    try {
      // The new thread blocks on the mutex until this Push has queued its command.
      std::thread(&State::Loop, state_).detach();
    } catch (const std::system_error&) {
      return false;
    }
    state_->started = true;
  }
  auto& queue = state_->queue;
  if (state_->busy && state_->clock->Now() - state_->busy_since >= state_->stalled_after) {
    // Strictly older chains go: pushing chain 3 onto queued chains 1, 2, 3 leaves only the 3.
    state_->dropped += std::erase_if(queue, [chain](const Command& c) { return c.chain < chain; });
  }
  if (queue.size() >= state_->max_queued) {
    queue.pop_front();
    ++state_->dropped;
  }
  queue.push_back(Command{std::move(target), std::move(payload), chain});
  state_->cv.notify_one();
  return true;
}

void OrderedCommandWriter::Close() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  // A second Close finds the queue empty and adds nothing.
  state_->dropped += state_->queue.size();
  state_->queue.clear();
  state_->cv.notify_all();
}

size_t OrderedCommandWriter::Pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size() + (state_->busy ? 1 : 0);
}

uint64_t OrderedCommandWriter::Dropped() const {
  std::lock_guard lock(state_->mu);
  return state_->dropped;
}

}  // namespace velnor::bt
