/*
 * Replaces the host service with in-memory queues that a test controls. Push feeds Receive, which
 * blocks the calling thread until there is a message or the input is closed. Commands passed to
 * Send pile up until they are taken, and WaitForSent lets a test block until a particular one
 * appears. One mutex guards all the queues and lists, and one condition variable signals both
 * directions.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-video/video_host_port.h"

namespace velnor::video::testing {

// A host service stand-in: hands out queued messages, records the commands
// sent and the exits asked for (without ending anything).
class FakeVideoHostPort : public VideoHostPort {
 public:
  Error Receive(FrameDataMessage& message) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !incoming_.empty(); });
    // Reached with an empty queue only after CloseInput; messages still queued at that point are
    // delivered first. The caller's message is left untouched.
    if (incoming_.empty()) return Error();
    message = std::move(incoming_.front());
    incoming_.pop_front();
    return Error();
  }
  Error Send(const DeviceSpeedCommand& command) override {
    std::lock_guard lock(mu_);
    sent_.push_back(command);
    // Receive and WaitForSent wait on the same variable, so waking a single thread could pick the
    // wrong one.
    cv_.notify_all();
    return Error();
  }
  void Exit(int code) override {
    std::lock_guard lock(mu_);
    exits_.push_back(code);
  }
  void ExitImmediately(int code) override {
    std::lock_guard lock(mu_);
    immediateExits_.push_back(code);
  }
  Logger& Log() override { return log; }

  void Push(FrameDataMessage m) {
    std::lock_guard lock(mu_);
    incoming_.push_back(std::move(m));
    cv_.notify_all();
  }
  // Makes Receive return empty messages from now on.
  void CloseInput() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  std::vector<DeviceSpeedCommand> Sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Takes the commands sent so far, leaving none.
  std::vector<DeviceSpeedCommand> TakeSent() {
    std::lock_guard lock(mu_);
    // Taking and clearing under one lock means a command sent meanwhile lands in this batch or the
    // next, never in neither.
    return std::exchange(sent_, {});
  }
  // Waits until a command satisfies `pred`, up to `timeout`.
  template <class Pred>
  std::optional<DeviceSpeedCommand> WaitForSent(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<DeviceSpeedCommand> found;
    // The check also runs before the first wait, so a command sent earlier is found at once. The
    // oldest match wins and stays in the list. `pred` runs with the mutex held and must not call
    // back into this port.
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& c : sent_)
        if (pred(c)) {
          found = c;
          return true;
        }
      return false;
    });
    // Empty when the time ran out without a match.
    return found;
  }
  std::vector<int> Exits() const {
    std::lock_guard lock(mu_);
    return exits_;
  }
  std::vector<int> ImmediateExits() const {
    std::lock_guard lock(mu_);
    return immediateExits_;
  }

  velnor::testing::RecordingLogger log;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<FrameDataMessage> incoming_;
  bool closed_ = false;
  std::vector<DeviceSpeedCommand> sent_;
  std::vector<int> exits_;
  std::vector<int> immediateExits_;
};

}  // namespace velnor::video::testing
