#include "velnor-native-bt/ordered_command_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace velnor::bt {

struct OrderedCommandWriter::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<std::string, std::vector<uint8_t>>> queue;
  bool busy = false;
  bool closed = false;
  ExecuteFunction execute;
  std::thread thread;

  // Runs on the writer thread; holds the state so that a Close from within
  // the function, which cannot join, leaves nothing dangling.
  static void Loop(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      self->cv.wait(lock, [&] { return self->closed || !self->queue.empty(); });
      if (self->closed) return;
      auto [target, payload] = std::move(self->queue.front());
      self->queue.pop_front();
      self->busy = true;
      // execute is set once at construction and never changed.
      const ExecuteFunction& execute = self->execute;
      lock.unlock();
      execute(target, payload);
      lock.lock();
      self->busy = false;
    }
  }
};

OrderedCommandWriter::OrderedCommandWriter(ExecuteFunction execute) : state_(std::make_shared<State>()) {
  state_->execute = std::move(execute);
}

OrderedCommandWriter::~OrderedCommandWriter() { Close(); }

bool OrderedCommandWriter::Push(std::string target, std::vector<uint8_t> payload) {
  std::lock_guard lock(state_->mu);
  if (state_->closed || !state_->execute) return false;
  if (!state_->thread.joinable()) {
    try {
      state_->thread = std::thread(&State::Loop, state_);
    } catch (const std::system_error&) {
      return false;
    }
  }
  state_->queue.emplace_back(std::move(target), std::move(payload));
  state_->cv.notify_one();
  return true;
}

void OrderedCommandWriter::Close() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    state_->queue.clear();
    state_->cv.notify_all();
    thread = std::move(state_->thread);
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

size_t OrderedCommandWriter::Pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size() + (state_->busy ? 1 : 0);
}

}  // namespace velnor::bt
