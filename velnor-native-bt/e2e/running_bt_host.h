#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/running_host.h"

namespace velnor::bt::e2e {

using Steady = tools::Steady;

// A frame the host sent, with the moment it arrived.
struct Event : tools::HostFrame {
  std::string Action() const { return json.is_object() ? json.value("action", "") : ""; }
};

// One write that reached a simulated peripheral.
struct AirWrite {
  double time_ms = 0;
  std::string address;
  std::string characteristic;
  std::string bytes;  // lower-case hexadecimal
  bool with_response = false;
};

// The world file of a scenario, shipped beside the tests.
std::string WorldPath(const std::string& name);

// The real velnor-native-bt binary over pipes, with its application folder in
// a fresh temporary home, a simulated radio from a world file and an air log,
// and a reader that keeps every frame it sends.
class RunningBtHost {
 public:
  // Extra environment on top of the world, the air log and short periods.
  explicit RunningBtHost(const std::string& worldPath, std::map<std::string, std::string> env = {});
  ~RunningBtHost();

  bool Send(const std::string& body) { return host_.Send(body); }
  bool SendRaw(const std::string& bytes) { return host_.SendRaw(bytes); }
  bool SendAction(const std::string& action, const std::string& message = "", const std::string& data = "[]");

  // Events (not pings) so far.
  std::vector<Event> Events() const;
  // Waits for the n-th event (from 1) that passes the test; none on timeout.
  std::optional<Event> WaitFor(const std::function<bool(const Event&)>& test, size_t n = 1,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::optional<Event> WaitForAction(const std::string& action, size_t n = 1,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<AirWrite> AirLog() const;
  // Waits until the air log holds at least n writes.
  bool WaitForWrites(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::string LogFileText() const { return host_.LogFileText(); }
  // Waits until the log file holds the text (the log is written every 50 ms).
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return host_.WaitForLog(text, timeout);
  }

  void CloseOutput() { host_.CloseOutput(); }
  void CloseInput() { host_.CloseInput(); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return host_.Wait(timeout); }
  bool Alive() { return host_.Alive(); }
  pid_t Pid() const { return host_.Pid(); }
  // "BT_SHUTDOWN" and the exit status.
  std::optional<int> ShutDown();

 private:
  std::string airlog_;
  tools::RunningHost host_;
};

// The data entries of an event as key to value.
std::map<std::string, nlohmann::json> DataOf(const Event& e);
// The keys of an event's data, in order.
std::vector<std::string> KeysOf(const Event& e);

}  // namespace velnor::bt::e2e
