/*
 * Runs a host program as a child process and collects what it writes. The reader hands each frame
 * body to a callback, which stamps, parses and stores it under mu_; Frames copies matching entries
 * out under the same lock. WaitForLog works apart from that and polls the log file through
 * WaitUntil.
 */
#include "tools/running_host.h"

#include <stdexcept>
#include <thread>

namespace velnor::tools {

bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll) {
  const auto deadline = Steady::now() + timeout;
  while (Steady::now() < deadline) {
    if (test()) return true;
    std::this_thread::sleep_for(poll);
  }
  // One more try after the deadline, so a test that came true during the last sleep still counts
  // and a zero timeout still asks once.
  return test();
}

RunningHost::RunningHost(const std::string& program, std::string hostName, std::map<std::string, std::string> env)
    : hostName_(std::move(hostName)) {
  if (home_.Path().empty()) throw std::runtime_error("mkdtemp failed");
  // emplace leaves an existing key alone, so a HOME or XDG_DATA_HOME given by the caller wins over
  // the temporary one.
  env.emplace("HOME", home_.Path());
  env.emplace("XDG_DATA_HOME", home_.Join(".local/share"));
  std::string error;
  started_ = Steady::now();
  if (!process_.Start(program, env, &error)) throw std::runtime_error(error);
  reader_.emplace(process_, [this](std::string body) {
    HostFrame f{Steady::now(), body, nlohmann::json::parse(body, nullptr, false)};
    std::lock_guard lock(mu_);
    frames_.push_back(std::move(f));
  });
}

RunningHost::~RunningHost() {
  // The reader was built on process_, so it goes before the process is killed and waited for.
  reader_.reset();
  if (Alive()) {
    process_.Kill();
    process_.Wait(std::chrono::milliseconds(3000));
  }
}

void RunningHost::CloseOutput() {
  reader_.reset();
  process_.CloseOutput();
}

std::vector<HostFrame> RunningHost::Frames(Steady::time_point since) const {
  std::lock_guard lock(mu_);
  std::vector<HostFrame> out;
  for (const auto& f : frames_)
    if (!f.IsPing() && f.at >= since) out.push_back(f);
  return out;
}

std::string RunningHost::LogFileText() const {
  return velnor::testing::ReadFile(
      home_.Join(".local/share/Velnor/Core Services/var/log/velnorflux." + hostName_ + ".log"));
}

bool RunningHost::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return LogFileText().find(text) != std::string::npos; }, timeout,
                   std::chrono::milliseconds(20));
}

}  // namespace velnor::tools
