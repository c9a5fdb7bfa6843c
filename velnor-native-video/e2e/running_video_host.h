#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/running_host.h"

namespace velnor::video::e2e {

using Steady = tools::Steady;
using Arrival = tools::HostFrame;

// The real velnor-native-video binary with its application folder in a fresh
// temporary home, and a reader that keeps every frame it sends.
class RunningVideoHost {
 public:
  RunningVideoHost() : host_(VELNOR_NATIVE_VIDEO_BINARY, "chrome_native_video_host") {}

  bool Send(const std::string& body) { return host_.Send(body); }
  bool SendRaw(const std::string& bytes) { return host_.SendRaw(bytes); }

  // Speed commands (not pings) that have arrived so far.
  std::vector<Arrival> Commands() const { return host_.Frames(); }
  std::vector<Arrival> CommandsSince(Steady::time_point t) const { return host_.Frames(t); }
  // Waits until at least `n` commands have arrived, up to the timeout.
  bool WaitForCommands(size_t n, std::chrono::milliseconds timeout) const {
    return tools::WaitUntil([&] { return Commands().size() >= n; }, timeout);
  }

  // Stops reading and closes our end of the host's output.
  void CloseOutput() { host_.CloseOutput(); }
  void CloseInput() { host_.CloseInput(); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return host_.Wait(timeout); }
  bool Alive() { return host_.Alive(); }

  Steady::time_point Started() const { return host_.Started(); }
  std::string LogFileText() const { return host_.LogFileText(); }

 private:
  tools::RunningHost host_;
};

}  // namespace velnor::video::e2e
