#include "velnor-core/sprintf.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace velnor {

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  return out;
}

std::string PointerText(const void* p) {
  return Sprintf("0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
}

}  // namespace velnor
