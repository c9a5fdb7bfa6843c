#pragma once

#include <mutex>
#include <utility>

namespace velnor::host {

// A value that several tasks read and write: every access takes its lock and
// copies, so no task ever sees half of an update.
//   service.LastMessageReceived = now;       // store
//   auto t = service.LastMessageReceived.Get();
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Guarded& operator=(T v) {
    Set(std::move(v));
    return *this;
  }
  void Set(T v) {
    std::lock_guard lock(mu_);
    value_ = std::move(v);
  }
  T Get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  operator T() const { return Get(); }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace velnor::host
