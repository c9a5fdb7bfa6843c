#include "velnor-native-bt/e2e/running_bt_host.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velnor::bt::e2e {

std::string WorldPath(const std::string& name) { return std::string(VELNOR_BT_WORLDS) + "/" + name + ".json"; }

RunningBtHost::RunningBtHost(const std::string& worldPath, std::map<std::string, std::string> env) {
  if (home_.Path().empty()) throw std::runtime_error("mkdtemp failed");
  airlog_ = home_.Join("air.log");
  env.emplace("HOME", home_.Path());
  env.emplace("XDG_DATA_HOME", home_.Join(".local/share"));
  env.emplace("VELNOR_SIM_BT_WORLD", worldPath);
  env.emplace("VELNOR_SIM_BT_AIRLOG", airlog_);
  env.emplace("VELNOR_BT_TEST_NOT_FOUND_MS", "1500");
  env.emplace("VELNOR_BT_TEST_PING_MS", "500");
  std::string error;
  if (!process_.Start(VELNOR_NATIVE_BT_BINARY, env, &error)) throw std::runtime_error(error);
  reader_.emplace(process_, [this](std::string body) {
    Event e{Steady::now(), body, nlohmann::json::parse(body, nullptr, false)};
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  });
}

RunningBtHost::~RunningBtHost() {
  reader_.reset();
  if (Alive()) {
    process_.Kill();
    process_.Wait(std::chrono::milliseconds(3000));
  }
}

bool RunningBtHost::SendAction(const std::string& action, const std::string& message, const std::string& data) {
  nlohmann::json m = {{"action", action}, {"message", message}, {"data", nlohmann::json::parse(data)}};
  return Send(m.dump());
}

void RunningBtHost::CloseOutput() {
  reader_.reset();
  process_.CloseOutput();
}

std::optional<int> RunningBtHost::ShutDown() {
  SendAction("BT_SHUTDOWN");
  return Wait(std::chrono::milliseconds(5000));
}

std::vector<Event> RunningBtHost::Events() const {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (!e.IsPing()) out.push_back(e);
  return out;
}

std::optional<Event> RunningBtHost::WaitFor(const std::function<bool(const Event&)>& test, size_t n,
                                            std::chrono::milliseconds timeout) const {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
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
  const auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    if (AirLog().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return AirLog().size() >= n;
}

std::string RunningBtHost::LogFileText() const {
  return velnor::testing::ReadFile(
      home_.Join(".local/share/Velnor/Core Services/var/log/velnorflux.chrome_native_bt_host.log"));
}

bool RunningBtHost::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    if (LogFileText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return LogFileText().find(text) != std::string::npos;
}

std::map<std::string, nlohmann::json> DataOf(const Event& e) {
  std::map<std::string, nlohmann::json> out;
  if (!e.json.contains("data")) return out;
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
