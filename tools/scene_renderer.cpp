/*
 * Draws numbered video frames of a checkered square sweeping over blurred noise. The constructor
 * corrects the spec and paints both pictures once. Render clones the background and pastes the
 * square at a place computed from the index alone, so frames can be asked for in any order.
 */
#include "tools/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace velnor::tools {

SceneRenderer::SceneRenderer(SceneSpec spec) : spec_(spec) {
  spec_.width = std::max(spec_.width, 64);
  spec_.height = std::max(spec_.height, 64);
  // Both sides are at least 64 by now, so the upper bound is at least 32 and the clamp range is
  // valid.
  spec_.squareSide = std::clamp(spec_.squareSide, 8, std::min(spec_.width, spec_.height) / 2);
  // Written as a negation so that NaN is replaced too.
  if (!(spec_.fps > 0)) spec_.fps = 25;

  // A fixed seed keeps every run of the demo the same.
  cv::RNG rng(20261231);
  background_.create(spec_.height, spec_.width, CV_8UC3);
  rng.fill(background_, cv::RNG::UNIFORM, cv::Scalar(60, 60, 60), cv::Scalar(110, 110, 110));
  cv::GaussianBlur(background_, background_, cv::Size(5, 5), 0);

  const int side = spec_.squareSide;
  square_.create(side, side, CV_8UC3);
  const int cell = std::max(side / 6, 2);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      bool light = ((x / cell) + (y / cell)) % 2 == 0;
      square_.at<cv::Vec3b>(y, x) = light ? cv::Vec3b(40, 200, 240) : cv::Vec3b(30, 40, 160);
    }
}

cv::Mat SceneRenderer::Render(long index) const {
  cv::Mat frame = background_.clone();
  const double t = static_cast<double>(index) / spec_.fps;
  const int side = spec_.squareSide;
  // Leaves 10 pixels free at either end: 640 wide with a square of 90 gives 530, so x runs from 10
  // to 540.
  const int travel = spec_.width - side - 20;
  // Cosine sweep: from the left edge to the right and back once per cycle.
  const double phase = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * spec_.cyclesPerSecond * t);
  const int x = 10 + static_cast<int>(std::lround(phase * travel));
  const int y = (spec_.height - side) / 2;
  square_.copyTo(frame(cv::Rect(x, y, side, side)));
  return frame;
}

}  // namespace velnor::tools
