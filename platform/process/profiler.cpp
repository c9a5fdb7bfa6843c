#include "platform/process/profiler.h"

#include <gperftools/profiler.h>
#include <errno.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace velnor::process {

Error StartCpuProfiler(const char* path, int samples_per_second) {
  // The sampler reads its rate once, when it is first started.
  static std::once_flag rate_set;
  std::call_once(rate_set, [&] { setenv("CPUPROFILE_FREQUENCY", std::to_string(samples_per_second).c_str(), 1); });
  if (!ProfilerStart(path)) return Error::New("the CPU profiler did not start");
  return Error();
}

void StopCpuProfiler() {
  ProfilerFlush();
  ProfilerStop();
}

Error WriteHeapSnapshot(int fd) {
  malloc_trim(0);
  int copy = dup(fd);
  if (copy < 0) return Error::New(strerror(errno));
  FILE* f = fdopen(copy, "w");
  if (!f) {
    close(copy);
    return Error::New(strerror(errno));
  }
  int rc = malloc_info(0, f);
  if (fclose(f) != 0 || rc != 0) return Error::New("heap snapshot could not be written");
  return Error();
}

}  // namespace velnor::process
