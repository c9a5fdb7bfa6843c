#pragma once

#include "velnor-core/error.h"

namespace velnor::process {

// The standard handle kinds as the system names them.
inline constexpr int STD_INPUT_HANDLE = -10;
inline constexpr int STD_OUTPUT_HANDLE = -11;
inline constexpr int STD_ERROR_HANDLE = -12;

// Points a standard stream at the open descriptor (dup2 onto 0, 1 or 2). An
// unknown kind or a descriptor below 0 is an invalid-argument error.
Error SetStdHandle(int kind, int fd);

}  // namespace velnor::process
