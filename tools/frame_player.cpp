/*
 * Supplies frames from a rendered scene or a video file and plays them to a callback in real time.
 * Play pulls each frame with Next, turns it into a message, waits until it is due and hands it to
 * the callback, stopping at the first refusal.
 */
#include "tools/frame_player.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/frame_message.h"

namespace velnor::tools {

// fps_ reads the scene just built, so scene_ must stay declared before it.
FrameSource::FrameSource(SceneSpec scene) : scene_(std::in_place, scene), fps_(scene_->Spec().fps) {}

FrameSource::FrameSource(cv::VideoCapture capture, double fps) : capture_(std::move(capture)), fps_(fps) {}

std::unique_ptr<FrameSource> FrameSource::OpenVideo(const std::string& path, std::string* error, double maxFps) {
  // OpenCV's own complaints about a missing file are long and unclear.
  if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "no video file at " + path;
    return nullptr;
  }
  cv::VideoCapture capture;
  if (!capture.open(path)) {
    if (error) *error = "cannot open video " + path;
    return nullptr;
  }
  double fps = capture.get(cv::CAP_PROP_FPS);
  // Written as a negated range so that a NaN rate also falls back to 25.
  if (!(fps > 0 && fps < maxFps)) fps = 25;
  return std::unique_ptr<FrameSource>(new FrameSource(std::move(capture), fps));
}

bool FrameSource::Next(cv::Mat& frame) {
  if (scene_) {
    frame = scene_->Render(index_++);
    return true;
  }
  return capture_.read(frame) && !frame.empty();
}

Played Play(FrameSource& source, long frames, const std::string& svid, bool raw,
            const std::function<bool(const std::string& body)>& send) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point start = Steady::now();
  Played played;
  played.last = start;
  cv::Mat frame;
  for (long i = 0; (frames == 0 || i < frames) && source.Next(frame); ++i) {
    const std::string body = FrameMessage(frame, svid, raw);
    // Due times count from the start, so delays do not add up: at 25 fps frame 50 is due at 2 s,
    // and a late frame goes out at once.
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(i / source.Fps())));
    const bool sent = send(body);
    played.last = Steady::now();
    if (!sent) {
      played.refused = true;
      break;
    }
    ++played.sent;
  }
  return played;
}

}  // namespace velnor::tools
