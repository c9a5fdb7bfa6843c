/*
 * Maps a standard handle kind to descriptor 0, 1 or 2, for example -11 to 1, and makes it a
 * duplicate of the caller's descriptor.
 */
#include "platform/process/std_handle.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace velnor::process {

Error SetStdHandle(int kind, int fd) {
  int target;
  switch (kind) {
    case STD_INPUT_HANDLE: target = 0; break;
    case STD_OUTPUT_HANDLE: target = 1; break;
    case STD_ERROR_HANDLE: target = 2; break;
    default: return Error::New("invalid argument");
  }
  if (fd < 0) return Error::New("invalid argument");
  // A dup2 interrupted by a signal is tried again.
  while (dup2(fd, target) < 0) {
    if (errno != EINTR) return Error::New(strerror(errno));
  }
  return Error();
}

}  // namespace velnor::process
