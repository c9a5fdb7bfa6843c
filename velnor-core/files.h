#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <string_view>

#include "velnor-core/error.h"

namespace velnor {

// Writes all n bytes to the descriptor, continuing short and interrupted
// writes. Gives how many went out and the errno of the write that failed
// (0 when all went).
std::pair<size_t, int> WriteAll(int fd, const void* data, size_t n);

// Reads a whole file. Callers with fixed errors of their own map the error.
Result<std::string> ReadWholeFile(const std::string& path);

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// that readers see the old content or the new, never half of it. The file gets
// mode 0777 less the process's umask.
Error ReplaceFileAtomically(const std::string& path, std::string_view data);

// Whether anything exists at the path (a lookup that fails counts as no).
bool PathExists(const std::string& path);

}  // namespace velnor
