#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velnor::tools {

// A native-messaging host started as a child process, spoken to the way the
// browser does: frames of a 4-byte little-endian length and a JSON body over
// its standard input and output. Used by the demo feeder, the end-to-end tests
// and the benchmarks.
class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `program` with the given environment variables set on top of ours.
  // False (with `error` filled) when it cannot be started.
  bool Start(const std::string& program, const std::map<std::string, std::string>& env,
             std::string* error);

  // Writes one frame of the given body; false once the host has gone.
  bool WriteFrame(std::string_view body);
  // Writes raw bytes, for malformed frames.
  bool WriteRaw(std::string_view bytes);

  // The next frame's body, or none when nothing whole arrived within the
  // timeout or the host closed its output.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout);

  void CloseInput();   // the host's standard input reaches its end
  void CloseOutput();  // the host's writes to standard output fail from now on
  // The host has closed its output (it has ended), or we have.
  bool OutputEnded() const { return outputClosed_ || fromHost_ < 0; }

  // The exit status once the host has ended within the timeout (-1..255 as
  // the host gave it, 128+n for signal n), or none.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Kill();
  bool Running() const { return pid_ > 0 && !status_; }
  pid_t Pid() const { return pid_; }

 private:
  bool FillBuffer(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::optional<int> status_;
  std::string buffer_;
  bool outputClosed_ = false;
};

// Reads every frame the host sends on a thread of its own and hands each body
// to `onFrame` there, until the host's output ends or Stop. While it runs
// nothing else reads from the host or closes its output.
class HostOutputReader {
 public:
  HostOutputReader(HostProcess& host, std::function<void(std::string body)> onFrame);
  ~HostOutputReader() { Stop(); }
  HostOutputReader(const HostOutputReader&) = delete;
  HostOutputReader& operator=(const HostOutputReader&) = delete;

  // Ends the thread (within a read timeout of 50 ms) and waits for it.
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A frame as the wire carries it: the length header, then the body.
std::string FrameBytes(std::string_view body);

}  // namespace velnor::tools
