#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/host_process.h"
#include "velnor-core/testing/temp_dir.h"

namespace velnor::video::e2e {

using Steady = std::chrono::steady_clock;

// A frame the host sent, with the moment it arrived.
struct Arrival {
  Steady::time_point at;
  std::string body;
  nlohmann::json json;
  bool IsPing() const { return json.is_object() && json.contains("ping"); }
};

// The real velnor-native-video binary with its application folder in a fresh
// temporary home, and a reader that keeps every frame it sends.
class RunningVideoHost {
 public:
  RunningVideoHost();
  ~RunningVideoHost();

  bool Send(const std::string& body) { return process_.WriteFrame(body); }
  bool SendRaw(const std::string& bytes) { return process_.WriteRaw(bytes); }

  // Speed commands (not pings) that have arrived so far.
  std::vector<Arrival> Commands() const;
  std::vector<Arrival> CommandsSince(Steady::time_point t) const;
  // Waits until at least `n` commands have arrived, up to the timeout.
  bool WaitForCommands(size_t n, std::chrono::milliseconds timeout) const;

  // Stops reading and closes our end of the host's output.
  void CloseOutput();
  void CloseInput() { process_.CloseInput(); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_.Wait(timeout); }
  bool Alive() { return !process_.Wait(std::chrono::milliseconds(0)).has_value(); }

  Steady::time_point Started() const { return started_; }
  std::string LogFileText() const;

 private:
  velnor::testing::TempDir home_;
  tools::HostProcess process_;
  Steady::time_point started_;
  mutable std::mutex mu_;
  std::vector<Arrival> arrivals_;
  std::optional<tools::HostOutputReader> reader_;
};

}  // namespace velnor::video::e2e
