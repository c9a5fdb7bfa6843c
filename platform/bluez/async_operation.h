#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth/runtime/async.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

// How an operation ends: a status, and for a completed one its result or the
// error that GetResults reports (a D-Bus error keeps its name there).
template <class T>
struct Outcome {
  rt::AsyncStatus status = rt::AsyncStatus::Completed;
  T result{};
  Error error;
};

Error OperationNotFinishedError();
Error HandlerAlreadySetError();
Error NoHandlerError();

// A pending operation whose work (blocking D-Bus calls) runs on a worker
// thread; the completion handler runs there too, or at once on the caller's
// thread when it is installed after the end.
template <class T>
class Operation final : public rt::IAsyncOperation<T> {
 public:
  static rt::Ref<rt::IAsyncOperation<T>> Start(std::function<Outcome<T>()> work) {
    auto op = std::make_shared<Operation<T>>();
    Workers::Get().Post([op, work = std::move(work)] { op->Finish(work()); });
    return op;
  }

  Error put_Completed(rt::Ref<rt::AsyncOperationCompletedHandler> handler) override {
    if (!handler) return NoHandlerError();
    std::unique_lock lock(mu_);
    if (installed_) return HandlerAlreadySetError();
    installed_ = true;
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
    std::lock_guard lock(mu_);
    if (!done_) return {T{}, OperationNotFinishedError()};
    if (outcome_.error) return {T{}, outcome_.error};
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

  std::mutex mu_;
  bool done_ = false;
  bool installed_ = false;
  Outcome<T> outcome_;
  rt::Ref<rt::AsyncOperationCompletedHandler> handler_;
};

}  // namespace velnor::bluez
