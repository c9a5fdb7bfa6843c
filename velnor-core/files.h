#pragma once

#include <string>
#include <string_view>

#include "velnor-core/error.h"

namespace velnor {

// Reads a whole file. Callers with fixed errors of their own map the error.
Result<std::string> ReadWholeFile(const std::string& path);

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// that readers see the old content or the new, never half of it. The file gets
// mode 0777 less the process's umask.
Error ReplaceFileAtomically(const std::string& path, std::string_view data);

// Whether anything exists at the path (a lookup that fails counts as no).
bool PathExists(const std::string& path);

}  // namespace velnor
