#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bluetooth/runtime/async.h"
#include "bluetooth/runtime/interface_id.h"
#include "platform/winrt-sim/dispatcher.h"
#include "platform/winrt-sim/state.h"

namespace velnor::winrt_sim {

// How an operation ends.
template <class T>
struct Outcome {
  rt::AsyncStatus status = rt::AsyncStatus::Completed;
  T result{};
  Error error;  // what GetResults reports when the status is not Completed
};

// The identifier of the completion handler for a result signature.
inline rt::Guid CompletedHandlerIid(const char* result_signature) {
  return rt::ParameterizedInterfaceId(rt::GuidFromText("fcdcf02c-e5d8-4478-915a-4d90b74b83a5"), {result_signature});
}

// A pending operation whose work runs on a simulator thread after the
// world's latency; the completion handler runs there too, or at once when it
// is installed after the end.
template <class T>
class SimAsyncOperation final : public rt::IAsyncOperation<T> {
 public:
  SimAsyncOperation(rt::Guid handler_iid, std::string member) : iid_(handler_iid), member_(std::move(member)) {}

  // Starts the work. A canceled or error fault ends the operation with that
  // status instead.
  static rt::Ref<rt::IAsyncOperation<T>> Start(const char* result_signature, std::string member,
                                               const std::optional<Fault>& fault, std::function<Outcome<T>()> work) {
    auto op = std::make_shared<SimAsyncOperation<T>>(CompletedHandlerIid(result_signature), std::move(member));
    std::chrono::milliseconds latency;
    {
      auto& s = State::Get();
      std::lock_guard lock(s.mu);
      latency = s.world.latency;
    }
    std::optional<rt::AsyncStatus> forced;
    if (fault && fault->effect == "canceled") forced = rt::AsyncStatus::Canceled;
    if (fault && fault->effect == "error") forced = rt::AsyncStatus::Error;
    Dispatcher::Get().Post(latency, [op, forced, work = std::move(work)] {
      Outcome<T> outcome;
      if (forced) {
        outcome.status = *forced;
        outcome.error = State::InjectedError(op->member_);
      } else {
        outcome = work();
      }
      op->Finish(std::move(outcome));
    });
    return op;
  }

  Error put_Completed(rt::Ref<rt::AsyncOperationCompletedHandler> handler) override {
    if (!handler) return State::Get().InvalidPointerError();
    if (!(handler->Iid() == iid_)) return State::Get().NoInterfaceError();
    std::unique_lock lock(mu_);
    if (handler_ || handler_installed_) return State::Get().IllegalCallError();
    handler_installed_ = true;
    if (!done_) {
      handler_ = std::move(handler);
      return Error();
    }
    const auto status = outcome_.status;
    lock.unlock();
    handler->Invoke(status);
    return Error();
  }

  Result<T> GetResults() override {
    if (auto e = State::Get().EnterFailing(member_ + ".GetResults")) return {T{}, e};
    std::lock_guard lock(mu_);
    if (!done_) return {T{}, State::Get().IllegalCallError()};
    if (outcome_.status != rt::AsyncStatus::Completed) return {T{}, outcome_.error};
    return {outcome_.result, Error()};
  }

 private:
  void Finish(Outcome<T> outcome) {
    rt::Ref<rt::AsyncOperationCompletedHandler> handler;
    rt::AsyncStatus status;
    {
      std::lock_guard lock(mu_);
      outcome_ = std::move(outcome);
      done_ = true;
      status = outcome_.status;
      handler = std::move(handler_);
    }
    if (handler) handler->Invoke(status);
  }

  const rt::Guid iid_;
  const std::string member_;
  std::mutex mu_;
  bool done_ = false;
  bool handler_installed_ = false;
  Outcome<T> outcome_;
  rt::Ref<rt::AsyncOperationCompletedHandler> handler_;
};

}  // namespace velnor::winrt_sim
