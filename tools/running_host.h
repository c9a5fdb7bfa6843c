#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/host_process.h"
#include "velnor-core/testing/temp_dir.h"

namespace velnor::tools {

using Steady = std::chrono::steady_clock;

// A frame a host sent, with the moment it arrived.
struct HostFrame {
  Steady::time_point at;
  std::string body;
  nlohmann::json json;  // discarded when the body is no JSON
  bool IsPing() const { return json.is_object() && json.contains("ping"); }
};

// Asks `test` every `poll` until it holds or the timeout passes; its last
// answer.
bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10));

// A real host program over pipes, with its application folder in a fresh
// temporary home and a reader that keeps every frame it sends. The host is
// killed, if it still runs, when the value goes.
class RunningHost {
 public:
  // `hostName` names the log file; `env` is set on top of HOME and
  // XDG_DATA_HOME, which point into the home.
  RunningHost(const std::string& program, std::string hostName, std::map<std::string, std::string> env = {});
  ~RunningHost();
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  bool Send(const std::string& body) { return process_.WriteFrame(body); }
  bool SendRaw(const std::string& bytes) { return process_.WriteRaw(bytes); }

  // The frames (not pings) that have arrived since `t`.
  std::vector<HostFrame> Frames(Steady::time_point since = {}) const;

  // Stops reading and closes our end of the host's output.
  void CloseOutput();
  void CloseInput() { process_.CloseInput(); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_.Wait(timeout); }
  bool Alive() { return !process_.Wait(std::chrono::milliseconds(0)).has_value(); }
  pid_t Pid() const { return process_.Pid(); }

  Steady::time_point Started() const { return started_; }
  const velnor::testing::TempDir& Home() const { return home_; }
  std::string LogFileText() const;
  // Waits until the log file holds the text (the log is written every 50 ms).
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  velnor::testing::TempDir home_;
  const std::string hostName_;
  HostProcess process_;
  Steady::time_point started_;
  mutable std::mutex mu_;
  std::vector<HostFrame> frames_;
  std::optional<HostOutputReader> reader_;
};

}  // namespace velnor::tools
