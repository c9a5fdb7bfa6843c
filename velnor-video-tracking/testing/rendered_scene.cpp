/*
 * Draws repeatable test pictures from textures generated with fixed seeds. The constructor
 * prepares a background three pictures wide and a tinted square; Frame then cuts a window out of
 * the background and pastes the square over it. Each picture depends only on the options and the
 * frame index, so frames can be requested in any order.
 */
#include "velnor-video-tracking/testing/rendered_scene.h"

#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

namespace velnor::tracking::testing {
namespace {

// Blurred noise: texture that the dense flow can follow.
cv::Mat Texture(int rows, int cols, uint64_t seed, int blur) {
  cv::RNG rng(seed);
  cv::Mat t(rows, cols, CV_8UC3);
  rng.fill(t, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::GaussianBlur(t, t, cv::Size(blur, blur), 0);
  return t;
}

}  // namespace

RenderedScene::RenderedScene(const SceneOptions& options) : options_(options) {
  if (options.patches == 0) {
    background_ = Texture(options.height, options.width * 3, 7, 9);
    // A darker backdrop keeps the square's colours apart from it.
    background_ = background_ * 0.6;
  } else {
    // Low-frequency shading around mid grey, then sharp patches.
    cv::Mat shade = Texture(options.height, options.width * 3, 5, 31);
    cv::Mat shadeF;
    shade.convertTo(shadeF, CV_32FC3);
    // Centring needs floats, since 8-bit pixels would clip the negative half to 0. A pixel 3 below
    // the mean ends at 100 - 18 = 82.
    cv::subtract(shadeF, cv::mean(shadeF), shadeF);
    shadeF = shadeF * 6 + cv::Scalar::all(100);
    shadeF.convertTo(background_, CV_8UC3);
    cv::RNG rng(13);
    for (int i = 0; i < options.patches; ++i) {
      const int s = 44;
      // Keeps patches at least 44 pixels from the top and bottom edges; the height must exceed 132
      // for the range of y to hold a value.
      const int x = rng.uniform(0, background_.cols - s), y = rng.uniform(s, options.height - 2 * s);
      Texture(s, s, 100 + i, 3).copyTo(background_(cv::Rect(x, y, s, s)));
    }
  }
  square_ = Texture(options.squareSize, options.squareSize, 11, 5);
  cv::add(square_, cv::Scalar(60, 20, 90), square_);
}

cv::Mat RenderedScene::Frame(int64_t i) const {
  const double t = static_cast<double>(i) / options_.fps;
  const int w = options_.width, h = options_.height;
  // Pan: the visible window slides right over the wide background, wrapping.
  const int span = background_.cols - w;
  // At width 640 the span is 1280. A pan of -4 at frame 1 gives -4, which the next line turns into
  // 1276, so the window stays inside the background.
  int offset = static_cast<int>(std::llround(options_.panPerFrame * static_cast<double>(i))) % span;
  if (offset < 0) offset += span;
  // The crop shares pixels with background_; without the clone, drawing the square would mark
  // later frames.
  cv::Mat frame = background_(cv::Rect(offset, 0, w, h)).clone();
  if (options_.showSquare) {
    const double dy = options_.amplitude * std::sin(2 * std::numbers::pi * options_.frequencyHz * t);
    const int s = options_.squareSize;
    const int x = w / 2 - s / 2;
    const int y = static_cast<int>(std::lround(h / 2.0 - s / 2.0 + dy));
    const cv::Rect box = cv::Rect(x, y, s, s) & cv::Rect(0, 0, w, h);
    // When the square is partly outside, only its visible part is copied: at y = -10 the copy
    // starts at the square's row 10.
    if (box.area() > 0) square_(cv::Rect(box.x - x, box.y - y, box.width, box.height)).copyTo(frame(box));
  }
  return frame;
}

}  // namespace velnor::tracking::testing
