#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/process/profiler.h"
#include "velnor-core/folders.h"
#include "velnor-nativemessaging/native_messaging_host_service.h"

namespace velnor::host {

namespace {
constexpr int kCpuSamplesPerSecond = 1000;
}

void NativeMessagingHostService::StartCPUProfile() {
  std::lock_guard lock(profile_mu_);
  if (cpuf >= 0) return;  // one profile at a time
  LogString("Starting CPU profiling...");
  std::string path = GetWorkDir() + "/cpu.prof";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    LogString(std::string("Could not create CPU profile: ") + strerror(errno));
    return;
  }
  if (Error err = process::StartCpuProfiler(path.c_str(), kCpuSamplesPerSecond)) {
    LogString("Could not start CPU profile: " + err.Text());
  }
  cpuf = fd;
}

void NativeMessagingHostService::StopCPUProfile() {
  std::lock_guard lock(profile_mu_);
  if (cpuf < 0) return;
  LogString("Stopping CPU profiling...");
  process::StopCpuProfiler();
  close(cpuf);
  cpuf = -1;
}

void NativeMessagingHostService::StartMemoryProfile() {
  std::lock_guard lock(profile_mu_);
  if (memf >= 0) return;
  LogString("Starting memory profiling...");
  std::string path = GetWorkDir() + "/mem.prof";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    LogString(std::string("Could not create memory profile: ") + strerror(errno));
    return;
  }
  memf = fd;
}

void NativeMessagingHostService::StopMemoryProfile() {
  std::lock_guard lock(profile_mu_);
  if (memf < 0) return;
  LogString("Stopping memory profiling...");
  if (Error err = process::WriteHeapSnapshot(memf)) LogString("Could not write memory profile: " + err.Text());
  close(memf);
  memf = -1;
}

}  // namespace velnor::host
