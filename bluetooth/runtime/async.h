#pragma once

#include <functional>
#include <utility>

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

enum class AsyncStatus : int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// The completion handler of an asynchronous operation. Its interface
// identifier depends on the operation's result type; the runtime refuses a
// handler whose identifier does not fit the operation.
class AsyncOperationCompletedHandler final : public Object {
 public:
  using Body = std::function<void(AsyncStatus)>;
  AsyncOperationCompletedHandler(Guid iid, Body body) : iid_(iid), body_(std::move(body)) {}
  const Guid& Iid() const { return iid_; }
  void Invoke(AsyncStatus status) const { body_(status); }

 private:
  const Guid iid_;
  const Body body_;
};

// What every pending operation offers to the waiter.
class IAsyncInfo : public Inspectable {
 public:
  // Installs the handler; an operation that has already finished calls it at
  // once, on the caller's thread. Otherwise it is called on a runtime thread.
  virtual Error put_Completed(Ref<AsyncOperationCompletedHandler> handler) = 0;
};

template <class T>
class IAsyncOperation : public IAsyncInfo {
 public:
  // The result once the operation has completed.
  virtual Result<T> GetResults() = 0;
};

}  // namespace velnor::bluetooth::runtime
