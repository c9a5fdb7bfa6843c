/*
 * Gives each timer a detached thread that sleeps until the deadline or a stop. Firing and stopping
 * compete for done_ under the timer's lock, and whichever sets it first takes the function, so it
 * runs at most once. The thread shares ownership of the timer, so a caller that drops its pointer
 * does not cancel it.
 */
#include "velnor-native-bt/timer_service.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace velnor::bt {

namespace {

class ThreadTimer : public OneShotTimer {
 public:
  explicit ThreadTimer(std::function<void()> fn) : fn_(std::move(fn)) {}

  bool Stop() override {
    // Outlives the locked block: if something the function holds called Stop from its destructor,
    // destroying it under the lock would deadlock.
    std::function<void()> released;
    {
      std::lock_guard lock(mu_);
      if (done_) return false;
      done_ = true;
      released = std::move(fn_);
      fn_ = nullptr;
      cv_.notify_all();
    }
    return true;  // `released` goes here, outside the lock
  }

  // Runs on the timer's own thread.
  static void Wait(std::shared_ptr<ThreadTimer> self, Clock::duration d) {
    std::function<void()> fn;
    {
      std::unique_lock lock(self->mu_);
      // The delay counts from this point on the timer's thread, not from the call to AfterFunc.
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
      // The predicate ignores spurious wakeups and also catches a Stop that came before the wait
      // began.
      self->cv_.wait_until(lock, deadline, [&] { return self->done_; });
      if (self->done_) return;
      self->done_ = true;
      fn = std::move(self->fn_);
      self->fn_ = nullptr;
    }
    if (fn) fn();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> fn_;
  bool done_ = false;
};

class ThreadTimers : public TimerService {
 public:
  std::shared_ptr<OneShotTimer> AfterFunc(Clock::duration d, std::function<void()> fn) override {
    auto timer = std::make_shared<ThreadTimer>(std::move(fn));
    try {
      std::thread(&ThreadTimer::Wait, timer, d).detach();
    } catch (const std::system_error&) {
      // Stop also releases the function; the caller still gets a timer object, whose own Stop then
      // gives false.
      timer->Stop();  // no thread: the timer never fires
    }
    return timer;
  }
};

}  // namespace

TimerService& SystemTimers() {
  static ThreadTimers* timers = new ThreadTimers();  // lives as long as the process
  return *timers;
}

}  // namespace velnor::bt
