#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velnor {

// Appends the byte as two lower-case hexadecimal digits.
inline void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

// The bytes as lower-case hexadecimal digit pairs with nothing between, as
// "%x" prints a byte string.
inline std::string HexText(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (uint8_t b : bytes) AppendHex(text, b);
  return text;
}

}  // namespace velnor
