#include "platform/process/profiler.h"

#include <errno.h>
#include <fcntl.h>
#include <gperftools/profiler.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace velnor::process {
namespace {

std::mutex cpu_mu;
std::string cpu_path;     // the running profile's file, empty when none runs
long cpu_period_us = 0;

// The sampler takes its rate from the environment once, when the library
// loads, so a rate chosen at run time has to be put in by hand: the interval
// timer it samples on is re-armed, and the period in the file's header (third
// word after the two header words: 0, 3, 0, period, 0) is set to match.
void FixHeaderPeriod(const std::string& path, long period_us) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  uintptr_t header[5];
  if (pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[0] == 0 &&
      header[1] == 3 && header[2] == 0 && header[3] != static_cast<uintptr_t>(period_us)) {
    uintptr_t period = static_cast<uintptr_t>(period_us);
    ssize_t ignored = pwrite(fd, &period, sizeof period, 3 * sizeof(uintptr_t));
    (void)ignored;
  }
  close(fd);
}

}  // namespace

Error StartCpuProfiler(const char* path, int samples_per_second) {
  if (samples_per_second <= 0 || samples_per_second > 1'000'000) return Error::New("invalid sampling rate");
  std::lock_guard lock(cpu_mu);
  if (!ProfilerStart(path)) return Error::New("the CPU profiler did not start");
  cpu_period_us = 1'000'000 / samples_per_second;
  itimerval timer{};
  timer.it_interval.tv_sec = 0;
  timer.it_interval.tv_usec = cpu_period_us;
  timer.it_value = timer.it_interval;
  if (setitimer(ITIMER_PROF, &timer, nullptr) != 0) {
    Error err = Error::New(std::string("the CPU profiler's timer: ") + strerror(errno));
    ProfilerStop();
    return err;
  }
  cpu_path = path;
  return Error();
}

void StopCpuProfiler() {
  std::lock_guard lock(cpu_mu);
  ProfilerFlush();
  ProfilerStop();  // also disarms the timer
  if (!cpu_path.empty()) FixHeaderPeriod(cpu_path, cpu_period_us);
  cpu_path.clear();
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
