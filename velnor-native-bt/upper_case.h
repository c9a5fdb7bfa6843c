#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace velnor::bt {

// ASCII upper case: addresses and UUID texts, the keys the host compares.
inline std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace velnor::bt
