#pragma once

#include <opencv2/core/mat.hpp>

namespace velnor::tools {

// The demo's built-in video: a still textured background and a textured
// square that moves back and forth horizontally at a known rate.
struct SceneSpec {
  int width = 640;
  int height = 360;
  double fps = 25;
  double cyclesPerSecond = 1.5;  // full back-and-forth movements per second
  int squareSide = 90;
};

class SceneRenderer {
 public:
  explicit SceneRenderer(SceneSpec spec);
  // The BGR picture of frame number `index` (time index / fps).
  cv::Mat Render(long index) const;
  const SceneSpec& Spec() const { return spec_; }

 private:
  SceneSpec spec_;
  cv::Mat background_;
  cv::Mat square_;
};

}  // namespace velnor::tools
