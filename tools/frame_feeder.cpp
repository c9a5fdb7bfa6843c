// velnor-frame-feeder: plays a video to the video host the way the browser
// extension does. It reads a video file with OpenCV (or renders the built-in
// scene), sends each frame as a JPEG data URL (or raw RGBA pixels) at the
// video's own frame rate, and prints every speed command that comes back as
// one line, with a summary at the end. With --bt-host it also relays each
// speed command, as the extension does, to the Bluetooth host as
// "BT_SEND_SPEED" for one device of a simulated world, and prints beside the
// speeds the writes that reached the device, with the latency from a speed
// command to its first write in the summary.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/frame_player.h"
#include "tools/host_process.h"

namespace {

using Steady = std::chrono::steady_clock;
using velnor::tools::HostProcess;

struct Options {
  std::string host;
  std::string video;  // empty: the rendered scene
  std::string home;
  std::string svid = "demo";
  double seconds = 0;  // 0: the whole video (20 s of the scene)
  bool raw = false;
  bool quiet = false;
  std::string btHost;     // empty: no relay
  std::string btWorld;    // the simulated radio's world file
  std::string btAddress;  // the device to relay to
};

void Usage() {
  std::fprintf(stderr,
               "usage: velnor-frame-feeder --host PATH [--video FILE] [--seconds N] [--raw]\n"
               "                           [--svid ID] [--home DIR] [--quiet]\n"
               "                           [--bt-host PATH --bt-world FILE --bt-address ADDR]\n"
               "Without --video it plays a rendered scene: a textured square moving back\n"
               "and forth 1.5 times a second, at 25 frames per second.\n");
}

std::optional<Options> ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--host" && (v = value())) o.host = *v;
    else if (a == "--video" && (v = value())) o.video = *v;
    else if (a == "--home" && (v = value())) o.home = *v;
    else if (a == "--svid" && (v = value())) o.svid = *v;
    else if (a == "--seconds" && (v = value())) o.seconds = std::atof(v->c_str());
    else if (a == "--bt-host" && (v = value())) o.btHost = *v;
    else if (a == "--bt-world" && (v = value())) o.btWorld = *v;
    else if (a == "--bt-address" && (v = value())) o.btAddress = *v;
    else if (a == "--raw") o.raw = true;
    else if (a == "--quiet") o.quiet = true;
    else return std::nullopt;
  }
  if (o.host.empty()) return std::nullopt;
  if (!o.btHost.empty() && (o.btWorld.empty() || o.btAddress.empty() || o.home.empty())) return std::nullopt;
  return o;
}

// The Bluetooth host with a simulated radio, spoken to as the extension
// does, and the writes that reach the simulated device, read from the air log
// as they appear.
class DeviceRelay {
 public:
  struct Write {
    Steady::time_point seen;
    std::string bytes;
  };
  struct Sent {
    Steady::time_point at;
    double speed;
  };

  DeviceRelay(const Options& o, std::function<double()> now) : options_(o), now_(std::move(now)) {}
  ~DeviceRelay() { Stop(); }

  bool Start(std::string* error) {
    airlog_ = options_.home + "/air.log";
    std::map<std::string, std::string> env{{"HOME", options_.home},
                                           {"VELNOR_SIM_BT_WORLD", options_.btWorld},
                                           {"VELNOR_SIM_BT_AIRLOG", airlog_}};
    if (!host_.Start(options_.btHost, env, error)) return false;
    reader_.emplace(host_, [this](const std::string& body) {
      auto j = nlohmann::json::parse(body, nullptr, false);
      if (j.is_object() && j.value("action", "") == "BT_DEVICE_CONNECTED") connected_ = true;
    });
    tail_ = std::thread([this] { Tail(); });
    Action(R"({"action":"BT_CONNECT","message":")" + options_.btAddress + R"(","data":[]})");
    for (int i = 0; i < 1000 && !connected_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!connected_) *error = "the Bluetooth host did not connect " + options_.btAddress;
    return connected_;
  }

  void Relay(double speed) {
    nlohmann::json m = {{"action", "BT_SEND_SPEED"},
                        {"message", ""},
                        {"data",
                         {{{"key", "Speed"}, {"value", speed}}, {{"key", "DeviceAddress"}, {"value", options_.btAddress}}}}};
    std::lock_guard lock(mu_);
    sent_.push_back({Steady::now(), speed});
    host_.WriteFrame(m.dump());
  }

  void Stop() {
    if (stopping_.exchange(true)) return;
    Action(R"({"action":"BT_SHUTDOWN","message":"","data":[]})");
    host_.Wait(std::chrono::milliseconds(3000));
    if (tail_.joinable()) tail_.join();
    reader_.reset();
    if (host_.Running()) host_.Kill();
  }

  // Milliseconds from each change of speed to the first write after it
  // (before the next command), for the changes that caused one.
  std::vector<double> Latencies() {
    std::lock_guard lock(mu_);
    std::vector<double> out;
    for (size_t i = 0; i < sent_.size(); ++i) {
      if (i > 0 && sent_[i].speed == sent_[i - 1].speed) continue;
      const auto until = i + 1 < sent_.size() ? sent_[i + 1].at : Steady::time_point::max();
      for (const auto& w : writes_) {
        if (w.seen < sent_[i].at) continue;
        if (w.seen < until) out.push_back(std::chrono::duration<double, std::milli>(w.seen - sent_[i].at).count());
        break;
      }
    }
    return out;
  }
  size_t Writes() {
    std::lock_guard lock(mu_);
    return writes_.size();
  }

 private:
  void Action(const std::string& body) {
    std::lock_guard lock(mu_);
    host_.WriteFrame(body);
  }
  void Tail() {
    size_t lines = 0;
    while (!stopping_) {
      std::ifstream in(airlog_);
      std::string line;
      size_t n = 0;
      while (std::getline(in, line)) {
        if (n++ < lines) continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) break;  // still being written
        lines = n;
        Write w{Steady::now(), j.value("bytes", "")};
        if (!options_.quiet) {
          std::printf("t=%7.2fs      write %s\n", now_(), w.bytes.c_str());
          std::fflush(stdout);
        }
        std::lock_guard lock(mu_);
        writes_.push_back(w);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const Options& options_;
  std::function<double()> now_;
  std::string airlog_;
  HostProcess host_;
  std::optional<velnor::tools::HostOutputReader> reader_;
  std::thread tail_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::vector<Write> writes_;
};

struct Received {
  double atSeconds;
  double speed;
  std::optional<double> fps;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = ParseArgs(argc, argv);
  if (!options) {
    Usage();
    return 2;
  }

  // The frames: a video file, or the built-in scene.
  std::unique_ptr<velnor::tools::FrameSource> source;
  long frameLimit = 0;
  std::string sourceName;
  if (!options->video.empty()) {
    std::string error;
    source = velnor::tools::FrameSource::OpenVideo(options->video, &error);
    if (!source) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    sourceName = options->video;
    if (options->seconds > 0) frameLimit = std::lround(options->seconds * source->Fps());
  } else {
    source = std::make_unique<velnor::tools::FrameSource>();
    frameLimit = std::lround((options->seconds > 0 ? options->seconds : 20) * source->Fps());
    sourceName = "rendered scene (square moving back and forth 1.5 times a second)";
  }
  const double fps = source->Fps();

  std::map<std::string, std::string> env;
  if (!options->home.empty()) env["HOME"] = options->home;
  HostProcess host;
  std::string error;
  if (!host.Start(options->host, env, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("playing %s at %.2f fps to %s (%s frames)\n", sourceName.c_str(), fps,
              options->host.c_str(), options->raw ? "raw RGBA" : "JPEG");
  std::fflush(stdout);

  const Steady::time_point start = Steady::now();
  auto secondsSinceStart = [&] {
    return std::chrono::duration<double>(Steady::now() - start).count();
  };

  std::unique_ptr<DeviceRelay> relay;
  if (!options->btHost.empty()) {
    relay = std::make_unique<DeviceRelay>(*options, secondsSinceStart);
    if (!relay->Start(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("relaying speeds to %s (device %s)\n", options->btHost.c_str(), options->btAddress.c_str());
  }

  // Every command the host sends back, printed as it arrives.
  std::mutex mu;
  std::vector<Received> received;
  velnor::tools::HostOutputReader reader(host, [&](const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("speed")) return;  // keep-alive pings
    Received r{secondsSinceStart(), j["speed"].get<double>(), std::nullopt};
    if (j["STATS"].is_object()) r.fps = j["STATS"].value("FPS", -1.0);
    if (!options->quiet) {
      if (r.fps)
        std::printf("t=%7.2fs  speed=%-3g FPS=%.1f\n", r.atSeconds, r.speed, *r.fps);
      else
        std::printf("t=%7.2fs  speed=%-3g (pause)\n", r.atSeconds, r.speed);
      std::fflush(stdout);
    }
    // Frames without a speed (-1) move no device.
    if (relay && r.speed >= 0) relay->Relay(r.speed);
    std::lock_guard lock(mu);
    received.push_back(r);
  });

  const velnor::tools::Played played =
      velnor::tools::Play(*source, frameLimit, options->svid, options->raw,
                          [&](const std::string& body) { return host.WriteFrame(body); });
  const long sent = played.sent;
  if (played.refused) std::fprintf(stderr, "the host stopped reading after %ld frames\n", sent);
  const double playSeconds = secondsSinceStart();

  // Frames have stopped: the host pauses 2 seconds later; then end it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  host.WriteFrame(R"({"SHUTDOWN":true})");
  std::optional<int> status = host.Wait(std::chrono::milliseconds(5000));
  reader.Stop();
  if (!status) {
    host.Kill();
    status = host.Wait(std::chrono::milliseconds(2000));
  }

  if (relay) relay->Stop();

  std::map<double, int> bySpeed;
  double fpsSum = 0;
  int fpsCount = 0, errors = 0;
  for (const auto& r : received) {
    bySpeed[r.speed]++;
    if (r.fps && *r.fps > 0) {
      fpsSum += *r.fps;
      ++fpsCount;
    }
    if (r.speed == -1) ++errors;
  }
  std::printf("summary: %ld frames sent in %.1f s (%.1f fps), %zu speed commands received\n", sent,
              playSeconds, playSeconds > 0 ? sent / playSeconds : 0.0, received.size());
  std::printf("  speeds:");
  for (const auto& [speed, count] : bySpeed) std::printf(" %g x%d", speed, count);
  std::printf("\n  frames without a speed (-1): %d\n", errors);
  if (fpsCount) std::printf("  mean FPS reported by the host: %.1f\n", fpsSum / fpsCount);
  if (relay) {
    auto latencies = relay->Latencies();
    std::sort(latencies.begin(), latencies.end());
    std::printf("  device writes: %zu; speed changes followed by a write: %zu\n", relay->Writes(), latencies.size());
    if (!latencies.empty()) {
      auto at = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
      std::printf("  speed change to first write: median %.1f ms, p90 %.1f ms, max %.1f ms\n", at(0.5), at(0.9),
                  latencies.back());
    }
  }
  if (status)
    std::printf("  host exit status: %d\n", *status);
  else
    std::printf("  host did not end\n");
  return status && *status == 0 ? 0 : 1;
}
