#pragma once

#include "velnor-core/log_file.h"

namespace velnor::host {

// Points the process's standard error at the file (debug mode), so that
// everything written there later lands in it. On failure writes "Failed to
// redirect stderr to file: <error>" to standard error and ends the process
// with status 1.
void RedirectStderr(LogFile* file);

}  // namespace velnor::host
