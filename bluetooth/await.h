#pragma once

#include "bluetooth/runtime/async.h"
#include "velnor-core/error.h"

namespace velnor::bluetooth {

// Waits, without a time-out, until the operation completes. No error when it
// completed; otherwise "async operation failed with status %d". The caller
// then takes the result with GetResults. `result_signature` is the type
// signature of the operation's result, which fixes the handler's identifier.
Error awaitAsyncOperation(runtime::IAsyncInfo& operation, const char* result_signature);

}  // namespace velnor::bluetooth
