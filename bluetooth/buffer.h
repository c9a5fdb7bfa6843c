#pragma once

#include <cstdint>
#include <vector>

#include "bluetooth/runtime/streams.h"

namespace velnor::bluetooth {

// The buffer's bytes, read through a data reader; no bytes when it is empty
// or any step fails.
std::vector<uint8_t> bufferToSlice(const runtime::Ref<runtime::IBuffer>& buffer);

// The buffer's bytes, or the error of the step that failed. An empty buffer
// gives no bytes without a read from its reader.
Result<std::vector<uint8_t>> readBuffer(const runtime::Ref<runtime::IBuffer>& buffer);

}  // namespace velnor::bluetooth
