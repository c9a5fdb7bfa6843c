#pragma once

#include <string_view>

namespace velnor {

// A step of start-up that reports on standard error failed (a folder, the log
// file, the standard-error redirect): writes "YYYY/MM/DD HH:MM:SS <text>" in
// local time to standard error and ends the process with status 1 at once,
// without running static destructors under the feet of running threads.
[[noreturn]] void ExitOnStartupFailure(std::string_view text);

// The same line without ending the process.
void WriteStderrLine(std::string_view text);

}  // namespace velnor
