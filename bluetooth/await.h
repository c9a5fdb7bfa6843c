#pragma once

#include "bluetooth/runtime/async.h"
#include "velnor-core/error.h"

namespace velnor::bluetooth {

// Waits, without a time-out, until the operation completes. No error when it
// completed; otherwise "async operation failed with status %d". The caller
// then takes the result with GetResults. `result_signature` is the type
// signature of the operation's result, which fixes the handler's identifier.
Error awaitAsyncOperation(runtime::IAsyncInfo& operation, const char* result_signature);

// Waits for the operation that a call has begun and takes its result. The
// error is the call's own, else the wait's (wrapped in `wait_format`, which
// holds "%w", when one is given), else that of GetResults.
template <class T>
Result<T> awaitResults(Result<runtime::Ref<runtime::IAsyncOperation<T>>> started, const char* result_signature,
                       const char* wait_format = nullptr) {
  auto& [operation, start_err] = started;
  if (start_err) return {T{}, start_err};
  if (Error err = awaitAsyncOperation(*operation, result_signature)) {
    return {T{}, wait_format ? Error::Wrap(wait_format, err) : err};
  }
  return operation->GetResults();
}

}  // namespace velnor::bluetooth
