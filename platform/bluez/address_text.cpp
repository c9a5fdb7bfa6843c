#include "platform/bluez/address_text.h"

#include <cstdio>

namespace velnor::bluez {

std::optional<uint64_t> AddressNumber(const std::string& text) {
  if (text.size() != 17) return std::nullopt;
  uint64_t number = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    number = (number << 4) | static_cast<uint64_t>(digit);
  }
  return number;
}

std::string AddressText(uint64_t number) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((number >> 40) & 0xFF),
                static_cast<unsigned>((number >> 32) & 0xFF), static_cast<unsigned>((number >> 24) & 0xFF),
                static_cast<unsigned>((number >> 16) & 0xFF), static_cast<unsigned>((number >> 8) & 0xFF),
                static_cast<unsigned>(number & 0xFF));
  return text;
}

}  // namespace velnor::bluez
