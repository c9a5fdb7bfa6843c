/*
 * Ends the process through _exit, which leaves buffered stdio output unwritten.
 */
#include "platform/process/exit.h"

#include <unistd.h>

namespace velnor::process {

void ExitNow(int status) { _exit(status); }

}  // namespace velnor::process
