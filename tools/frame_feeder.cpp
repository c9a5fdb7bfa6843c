// velnor-frame-feeder: plays a video to the video host the way the browser
// extension does. It reads a video file with OpenCV (or renders the built-in
// scene), sends each frame as a JPEG data URL (or raw RGBA pixels) at the
// video's own frame rate, and prints every speed command that comes back as
// one line, with a summary at the end.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
};

void Usage() {
  std::fprintf(stderr,
               "usage: velnor-frame-feeder --host PATH [--video FILE] [--seconds N] [--raw]\n"
               "                           [--svid ID] [--home DIR] [--quiet]\n"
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
    else if (a == "--raw") o.raw = true;
    else if (a == "--quiet") o.quiet = true;
    else return std::nullopt;
  }
  if (o.host.empty()) return std::nullopt;
  return o;
}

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
  if (status)
    std::printf("  host exit status: %d\n", *status);
  else
    std::printf("  host did not end\n");
  return status && *status == 0 ? 0 : 1;
}
