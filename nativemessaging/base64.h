#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velnor-core/error.h"

namespace velnor::json {

// Standard base64 (RFC 4648 alphabet, "=" padding required). Line breaks
// ("\r", "\n") in the text are ignored; any other character outside the
// alphabet, a missing or misplaced "=", or a partial last group is an error
// and leaves `out` empty. Frames carry megabytes of it, so the common path
// decodes four characters per table step.
Error DecodeBase64(std::string_view text, std::vector<uint8_t>& out);
Result<std::vector<uint8_t>> DecodeBase64(std::string_view text);

std::string EncodeBase64(const uint8_t* data, size_t n);
inline std::string EncodeBase64(const std::vector<uint8_t>& data) {
  return EncodeBase64(data.data(), data.size());
}
inline std::string EncodeBase64(std::string_view data) {
  return EncodeBase64(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
// Appends the encoding of the bytes to `out`.
void AppendBase64(std::string& out, const uint8_t* data, size_t n);

}  // namespace velnor::json
