#pragma once

namespace velnor::process {

// Ends the process at once with the status (-1 reads as 255), without
// running static destructors or atexit handlers while other threads still
// use what they would destroy.
[[noreturn]] void ExitNow(int status);

}  // namespace velnor::process
