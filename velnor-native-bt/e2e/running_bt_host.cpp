/*
 * Runs the real host as a child process over a simulated radio, sends it JSON requests and lets a
 * test wait for what comes of them. Two records are read back: the frames the host has sent, and
 * the air log, a file with one JSON object per line for each simulated write. The waiting calls
 * look through a whole record again on each pass instead of remembering a position, so an event or
 * a write that came before the call still counts.
 */
#include "velnor-native-bt/e2e/running_bt_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velnor::bt::e2e {

std::string WorldPath(const std::string& name) { return std::string(VELNOR_BT_WORLDS) + "/" + name + ".json"; }

namespace {

// The world, the air log and short periods on top of the caller's variables.
std::map<std::string, std::string> HostEnvironment(const std::string& worldPath, const std::string& airlog,
                                                   std::map<std::string, std::string> env) {
  // emplace leaves a key that is already there untouched, so the caller's variables win: a test
  // that passes its own VELNOR_BT_TEST_PING_MS keeps it, and 500 applies only when it is absent.
  env.emplace("VELNOR_SIM_BT_WORLD", worldPath);
  env.emplace("VELNOR_SIM_BT_AIRLOG", airlog);
  env.emplace("VELNOR_BT_TEST_NOT_FOUND_MS", "1500");
  env.emplace("VELNOR_BT_TEST_PING_MS", "500");
  return env;
}

// A fresh file name for the air log beside the system's temporary files; the
// host's home is made only with the host.
std::string FreshAirLogPath() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velnor-airlog-XXXXXX").string();
  // mkstemp fills in the six X characters in place and creates the file, so the pattern ends up as
  // the real name and the air log can be opened before the host has written to it.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

}  // namespace

// airlog_ is declared before host_ and so is initialised first; the host's environment needs the
// finished path.
RunningBtHost::RunningBtHost(const std::string& worldPath, std::map<std::string, std::string> env)
    : airlog_(FreshAirLogPath()),
      host_(VELNOR_NATIVE_BT_BINARY, "chrome_native_bt_host", HostEnvironment(worldPath, airlog_, std::move(env))) {}

RunningBtHost::~RunningBtHost() {
  // The overload with an error code does not throw, as a destructor must not, even when the file
  // cannot be removed.
  std::error_code ec;
  std::filesystem::remove(airlog_, ec);
}

bool RunningBtHost::SendAction(const std::string& action, const std::string& message, const std::string& data) {
  // The data must be JSON text, since parse throws on malformed input; the default "[]" becomes an
  // empty array.
  nlohmann::json m = {{"action", action}, {"message", message}, {"data", nlohmann::json::parse(data)}};
  return Send(m.dump());
}

std::optional<int> RunningBtHost::ShutDown() {
  // The result of sending is ignored: a host that has already gone is still waited for, and its
  // status returned.
  SendAction("BT_SHUTDOWN");
  return Wait(std::chrono::milliseconds(5000));
}

std::vector<Event> RunningBtHost::Events() const {
  std::vector<Event> out;
  for (auto& f : host_.Frames()) out.push_back(Event{std::move(f)});
  return out;
}

std::optional<Event> RunningBtHost::WaitFor(const std::function<bool(const Event&)>& test, size_t n,
                                            std::chrono::milliseconds timeout) const {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    // Counting starts over on each pass, so the test is called repeatedly with the same events and
    // should have no side effects. With n = 2 and the events A, B, A, a test for A returns the
    // third event. The events are looked at before the deadline, so a zero timeout still gets one
    // pass.
    size_t seen = 0;
    for (const auto& e : Events()) {
      if (test(e) && ++seen == n) return e;
    }
    if (Steady::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<Event> RunningBtHost::WaitForAction(const std::string& action, size_t n,
                                                  std::chrono::milliseconds timeout) const {
  return WaitFor([&](const Event& e) { return e.Action() == action; }, n, timeout);
}

std::vector<AirWrite> RunningBtHost::AirLog() const {
  std::vector<AirWrite> out;
  std::ifstream in(airlog_);
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;  // a line still being written
    out.push_back({j.value("time", 0.0), j.value("address", ""), j.value("characteristic", ""),
                   j.value("bytes", ""), j.value("withResponse", false)});
  }
  return out;
}

bool RunningBtHost::WaitForWrites(size_t n, std::chrono::milliseconds timeout) const {
  return tools::WaitUntil([&] { return AirLog().size() >= n; }, timeout);
}

std::map<std::string, nlohmann::json> DataOf(const Event& e) {
  std::map<std::string, nlohmann::json> out;
  if (!e.json.contains("data")) return out;
  // When a key occurs twice the later value wins, while KeysOf keeps both. An event without data
  // gives an empty map.
  for (const auto& d : e.json["data"]) out[d.value("key", "")] = d["value"];
  return out;
}

std::vector<std::string> KeysOf(const Event& e) {
  std::vector<std::string> out;
  if (!e.json.contains("data")) return out;
  for (const auto& d : e.json["data"]) out.push_back(d.value("key", ""));
  return out;
}

}  // namespace velnor::bt::e2e
