#pragma once

#include <string>

namespace velnor {

// printf-style formatting into a std::string, for the system's quoted formats
// ("%d drivers available", "[Target/%s]: %s").
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%p" as the system prints it: 0x and lower-case hexadecimal digits.
std::string PointerText(const void* p);

}  // namespace velnor
