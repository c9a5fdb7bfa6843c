/*
 * Tests redirection, signals and profiling against the real system. Tests that change process-wide
 * state or exit do so in a forked child, which reports through its exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>

#include "platform/process/exit.h"
#include "platform/process/profiler.h"
#include "platform/process/signals.h"
#include "platform/process/std_handle.h"
#include "velnor-core/testing/temp_dir.h"

namespace velnor::process {
namespace {

using testing::ReadFile;

TEST(StdHandle, RedirectsStandardErrorIntoAFile) {
  testing::TempDir tmp;
  std::string path = tmp.Join("err.log");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Status 3 tells a failed redirection apart from the expected 255.
    if (SetStdHandle(STD_ERROR_HANDLE, fd)) _exit(3);
    // Standard error is unbuffered, so the text reaches the file although ExitNow flushes nothing.
    fprintf(stderr, "to the file\n");
    ExitNow(-1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);  // -1 as the system reports it
  EXPECT_EQ(ReadFile(path), "to the file\n");
}

TEST(StdHandle, RejectsBadArguments) {
  EXPECT_EQ(SetStdHandle(STD_ERROR_HANDLE, -1).Text(), "invalid argument");
  EXPECT_EQ(SetStdHandle(7, 2).Text(), "invalid argument");
}

TEST(Signals, BlockedSignalsWaitForTheWaiter) {
  pid_t pid = fork();
  if (pid == 0) {
    BlockTerminationSignals();
    IgnoreBrokenPipes();
    raise(SIGPIPE);  // ignored
    raise(SIGTERM);  // stays pending
    // Neither signal may kill the child: a death by signal fails WIFEXITED, and a wrong signal
    // number gives status 4.
    _exit(WaitForTerminationSignal() == SIGTERM ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Profiles, HeapSnapshotAndCpuProfileWriteFiles) {
  testing::TempDir tmp;
  std::string mem = tmp.Join("mem.prof");
  int fd = open(mem.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_FALSE(WriteHeapSnapshot(fd));
  close(fd);
  // malloc_info writes XML whose root element is malloc.
  EXPECT_NE(ReadFile(mem).find("<malloc"), std::string::npos);

  std::string cpu = tmp.Join("cpu.prof");
  ASSERT_FALSE(StartCpuProfiler(cpu.c_str(), 1000));
  // Volatile keeps the loop from being optimised away; the profiling timer advances only while the
  // process uses processor time.
  volatile double x = 0;
  for (int i = 0; i < 20'000'000; i++) x = x + i * 0.5;
  StopCpuProfiler();
  EXPECT_GT(std::filesystem::file_size(cpu), 0u);
  // The header's sampling period is 1000 microseconds: 1000 samples a second.
  std::string content = ReadFile(cpu);
  // Five words are needed before the copy; the fourth holds the period, 1'000'000 / 1000 = 1000.
  ASSERT_GE(content.size(), 5 * sizeof(uintptr_t));
  uintptr_t header[5];
  memcpy(header, content.data(), sizeof header);
  EXPECT_EQ(header[1], 3u);
  EXPECT_EQ(header[3], 1000u);
  itimerval left{};
  getitimer(ITIMER_PROF, &left);
  EXPECT_EQ(left.it_interval.tv_usec, 0);  // sampling stopped with the profile
  EXPECT_EQ(left.it_value.tv_usec, 0);
}

}  // namespace
}  // namespace velnor::process
