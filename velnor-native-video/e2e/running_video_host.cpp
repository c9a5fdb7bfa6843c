/*
 * Launches the host binary as a child process with its own home and records its messages with
 * their arrival times. The reader's callback appends to arrivals_ and the query methods copy out
 * of it, both under mu_, so a test can poll while messages come in.
 */
#include "velnor-native-video/e2e/running_video_host.h"

#include <stdexcept>
#include <thread>

namespace velnor::video::e2e {

RunningVideoHost::RunningVideoHost() {
  if (home_.Path().empty()) throw std::runtime_error("mkdtemp failed");
  std::string error;
  // Taken before the launch, so times measured from it include the process's start-up.
  started_ = Steady::now();
  if (!process_.Start(VELNOR_NATIVE_VIDEO_BINARY,
                      {{"HOME", home_.Path()}, {"XDG_DATA_HOME", home_.Join(".local/share")}}, &error)) {
    throw std::runtime_error(error);
  }
  reader_.emplace(process_, [this](std::string body) {
    // Parsing is told not to throw: a body that is not JSON is still kept, with a discarded value
    // as its json.
    Arrival a{Steady::now(), body, nlohmann::json::parse(body, nullptr, false)};
    std::lock_guard lock(mu_);
    arrivals_.push_back(std::move(a));
  });
}

RunningVideoHost::~RunningVideoHost() {
  // The reader was built on process_, so it goes before the process is killed.
  reader_.reset();
  if (Alive()) {
    process_.Kill();
    process_.Wait(std::chrono::milliseconds(2000));
  }
}

void RunningVideoHost::CloseOutput() {
  reader_.reset();
  process_.CloseOutput();
}

std::vector<Arrival> RunningVideoHost::Commands() const { return CommandsSince(Steady::time_point{}); }

std::vector<Arrival> RunningVideoHost::CommandsSince(Steady::time_point t) const {
  std::lock_guard lock(mu_);
  std::vector<Arrival> out;
  for (const auto& a : arrivals_)
    if (!a.IsPing() && a.at >= t) out.push_back(a);
  return out;
}

bool RunningVideoHost::WaitForCommands(size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    if (Commands().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a command that came during the final sleep.
  return Commands().size() >= n;
}

std::string RunningVideoHost::LogFileText() const {
  return velnor::testing::ReadFile(
      home_.Join(".local/share/Velnor/Core Services/var/log/velnorflux.chrome_native_video_host.log"));
}

}  // namespace velnor::video::e2e
