#include "velnor-core/startup_failure.h"

#include <time.h>
#include <unistd.h>

#include <string>

namespace velnor {

void WriteStderrLine(std::string_view text) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(text);
  line += '\n';
  // One write, so lines of several threads never mix.
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

void ExitOnStartupFailure(std::string_view text) {
  WriteStderrLine(text);
  _exit(1);
}

}  // namespace velnor
