#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace velnor::tracking::testing {

// Synthetic video for the engine's tests and benchmarks: a textured square
// over a textured background, both generated from fixed seeds so the same
// scene always gives the same pixels.
struct SceneOptions {
  int width = 640;
  int height = 360;
  double fps = 30;
  // Vertical oscillation of the square; 0 leaves it still.
  double frequencyHz = 0;
  double amplitude = 60;  // pixels, from the centre line
  int squareSize = 80;
  // Horizontal camera pan, pixels per frame (the background moves, the
  // square stays put relative to the picture unless it oscillates).
  double panPerFrame = 0;
  bool showSquare = true;
  // A smooth, low-contrast background with this many small sharp patches
  // on it (0: the default busy texture). On a smooth background a pan moves
  // the patches through the foreground but leaves the rest as background.
  int patches = 0;
};

class RenderedScene {
 public:
  explicit RenderedScene(const SceneOptions& options);
  // The picture at frame index i (8-bit B, G, R).
  cv::Mat Frame(int64_t i) const;
  const SceneOptions& Options() const { return options_; }

 private:
  SceneOptions options_;
  cv::Mat background_;  // wider than the picture, for the pan
  cv::Mat square_;
};

}  // namespace velnor::tracking::testing
