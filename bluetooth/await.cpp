#include "bluetooth/await.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "bluetooth/errors.h"
#include "bluetooth/signatures.h"
#include "velnor-core/sprintf.h"

namespace velnor::bluetooth {

namespace {

// Shared with the handler, so a completion that arrives late touches nothing
// that the waiter has freed.
struct Completion {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  runtime::AsyncStatus status = runtime::AsyncStatus::Started;
};

}  // namespace

Error awaitAsyncOperation(runtime::IAsyncInfo& operation, const char* result_signature) {
  auto completion = std::make_shared<Completion>();
  auto handler = std::make_shared<runtime::AsyncOperationCompletedHandler>(
      signatures::CompletedHandlerId(result_signature), [completion](runtime::AsyncStatus status) {
        std::lock_guard lock(completion->mu);
        completion->status = status;
        completion->done = true;
        completion->cv.notify_all();
      });
  if (Error err = operation.put_Completed(handler)) return err;

  std::unique_lock lock(completion->mu);
  completion->cv.wait(lock, [&] { return completion->done; });
  if (completion->status == runtime::AsyncStatus::Completed) return Error();
  return Error::Wrap(Sprintf("%%w with status %d", static_cast<int>(completion->status)), ErrAsyncOperationFailed);
}

}  // namespace velnor::bluetooth
