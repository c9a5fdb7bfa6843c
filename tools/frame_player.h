#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include "tools/scene_renderer.h"

namespace velnor::tools {

// Frames to play to a host: the rendered scene, without end, or the frames
// of a video file read with OpenCV.
class FrameSource {
 public:
  explicit FrameSource(SceneSpec scene = {});
  // The file's frames at its own rate (25 a second when the file gives none
  // above 0 and below `maxFps`); none, with `error` filled, when there is no
  // such file or OpenCV cannot read it.
  static std::unique_ptr<FrameSource> OpenVideo(const std::string& path, std::string* error,
                                                double maxFps = 1000);

  // The next frame; false once a file has ended.
  bool Next(cv::Mat& frame);
  double Fps() const { return fps_; }

 private:
  FrameSource(cv::VideoCapture capture, double fps);

  std::optional<SceneRenderer> scene_;
  cv::VideoCapture capture_;
  double fps_;
  long index_ = 0;
};

struct Played {
  long sent = 0;
  // Just after the last send (the start when there was none).
  std::chrono::steady_clock::time_point last;
  bool refused = false;  // a send failed, and nothing was sent after it
};

// Sends up to `frames` frames of the source (0: until it ends) as the
// extension's messages of `svid`, frame i due i / fps after the call, to
// `send`, which tells whether the frame went out.
Played Play(FrameSource& source, long frames, const std::string& svid, bool raw,
            const std::function<bool(const std::string& body)>& send);

}  // namespace velnor::tools
