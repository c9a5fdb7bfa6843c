#include "velnor-nativemessaging/stderr_redirect.h"

#include "platform/process/std_handle.h"
#include "velnor-core/startup_failure.h"

namespace velnor::host {

void RedirectStderr(LogFile* file) {
  Error err = process::SetStdHandle(process::STD_ERROR_HANDLE, file ? file->Fd() : -1);
  if (err) ExitOnStartupFailure("Failed to redirect stderr to file: " + err.Text());
}

}  // namespace velnor::host
