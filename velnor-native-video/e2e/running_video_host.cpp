#include "velnor-native-video/e2e/running_video_host.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velnor::video::e2e {

RunningVideoHost::RunningVideoHost() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velnor-video-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;
  std::string error;
  started_ = Steady::now();
  if (!process_.Start(VELNOR_NATIVE_VIDEO_BINARY,
                      {{"HOME", home_}, {"XDG_DATA_HOME", home_ + "/.local/share"}}, &error)) {
    throw std::runtime_error(error);
  }
  reader_ = std::thread([this] {
    while (!stop_) {
      auto body = process_.ReadFrame(std::chrono::milliseconds(50));
      if (!body) continue;
      Arrival a{Steady::now(), *body, nlohmann::json::parse(*body, nullptr, false)};
      std::lock_guard lock(mu_);
      arrivals_.push_back(std::move(a));
    }
  });
}

RunningVideoHost::~RunningVideoHost() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (Alive()) {
    process_.Kill();
    process_.Wait(std::chrono::milliseconds(2000));
  }
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void RunningVideoHost::CloseOutput() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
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
  return Commands().size() >= n;
}

std::string RunningVideoHost::LogFileText() const {
  std::ifstream in(home_ + "/.local/share/Velnor/Core Services/var/log/velnorflux.chrome_native_video_host.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velnor::video::e2e
