// velnor-frame-feeder: plays a video to the video host the way the browser
// extension does. It reads a video file with OpenCV (or renders the built-in
// scene), sends each frame as a JPEG data URL (or raw RGBA pixels) at the
// video's own frame rate, and prints every speed command that comes back as
// one line, with a summary at the end.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tools/frame_message.h"
#include "tools/host_process.h"
#include "tools/scene_renderer.h"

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
  cv::VideoCapture capture;
  std::optional<velnor::tools::SceneRenderer> scene;
  double fps = 25;
  long frameLimit = 0;
  std::string sourceName;
  if (!options->video.empty()) {
    // OpenCV's own complaints about a missing file are long and unclear.
    if (std::error_code ec; !std::filesystem::is_regular_file(options->video, ec)) {
      std::fprintf(stderr, "no video file at %s\n", options->video.c_str());
      return 1;
    }
    if (!capture.open(options->video)) {
      std::fprintf(stderr, "cannot open video %s\n", options->video.c_str());
      return 1;
    }
    fps = capture.get(cv::CAP_PROP_FPS);
    if (!(fps > 0 && fps < 1000)) fps = 25;
    sourceName = options->video;
    if (options->seconds > 0) frameLimit = std::lround(options->seconds * fps);
  } else {
    scene.emplace(velnor::tools::SceneSpec{});
    fps = scene->Spec().fps;
    frameLimit = std::lround((options->seconds > 0 ? options->seconds : 20) * fps);
    sourceName = "rendered scene (square moving back and forth 1.5 times a second)";
  }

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

  long sent = 0;
  const std::string svid = options->svid;
  for (long i = 0; frameLimit == 0 || i < frameLimit; ++i) {
    cv::Mat frame;
    if (scene) {
      frame = scene->Render(i);
    } else if (!capture.read(frame) || frame.empty()) {
      break;
    }
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(i / fps)));
    std::string body = options->raw ? velnor::tools::RawFrameMessage(frame, svid)
                                    : velnor::tools::JpegFrameMessage(frame, svid);
    if (!host.WriteFrame(body)) {
      std::fprintf(stderr, "the host stopped reading after %ld frames\n", sent);
      break;
    }
    ++sent;
  }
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
