// The per-frame steps around the dense flow, one by one, so that their share
// of a whole update can be read beside the flow call's own figures.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/camera_movement.h"
#include "velnor-video-tracking/contour.h"
#include "velnor-video-tracking/frame_analysis.h"
#include "velnor-video-tracking/testing/flow_pictures.h"
#include "velnor-video-tracking/tracking_target.h"

namespace velnor::tracking::bench {
namespace {

// A square moving over a textured background, as the foreground step sees it.
cv::Mat MovingSquare(const cv::Mat& background, int64_t i) {
  cv::Mat frame = background.clone();
  const int side = frame.rows / 4;
  const int y = frame.rows / 2 - side / 2 + static_cast<int>(20 * ((i % 8) - 4));
  cv::rectangle(frame, cv::Rect(frame.cols / 2 - side / 2, std::max(0, y), side, side), cv::Scalar(30, 200, 90),
                cv::FILLED);
  return frame;
}

void BM_ForegroundAndContours(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const cv::Mat background = testing::SmoothTexture(cols, rows);
  FrameAnalysis fa;
  velnor::testing::RecordingLogger log;
  int64_t i = 0;
  for (int k = 0; k < 30; ++k) fa.UpdateFGMask(MovingSquare(background, i++), log);
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 8; ++k) frames.push_back(MovingSquare(background, k));
  for (auto _ : state) {
    fa.UpdateFGMask(frames[i++ % frames.size()], log);
    auto set = PrepareContours(fa.FGMask);
    auto found = FindContours(set, cols, rows, false);
    benchmark::DoNotOptimize(found.data());
  }
}

// The flow step less the flow call: grey, equalisation, histogram, median,
// polar conversion, timed directly; the flow they work on is made once,
// before the loop.
void BM_FlowStepAroundTheFlowCall(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const cv::Mat first = testing::SmoothTexture(cols, rows);
  const cv::Mat second = testing::Shifted(first, 0, 3);
  FrameAnalysis fa;
  fa.LastFGDepth = kDepthClose;
  velnor::testing::RecordingLogger log;
  cv::Mat flow;
  CalcFarnebackFlow(EqualisedGrey(first), EqualisedGrey(second), FlowParamsForDepth(kDepthClose), flow);
  for (auto _ : state) {
    fa.UpdateHistogram(EqualisedGrey(second));
    FlowToPolar(flow, fa.FrameFlowMedian, fa.FrameFlowMagnitude, fa.FrameFlowAngle);
    fa.UpdateSkipCurrentFrame(log);
    benchmark::DoNotOptimize(fa.FrameFlowAngle.data);
  }
}

void BM_CameraMovement(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  cv::Mat magnitude(rows, cols, CV_32FC1, cv::Scalar(4));
  cv::Mat angle(rows, cols, CV_32FC1, cv::Scalar(90));
  cv::Mat masked(rows, cols, CV_8UC3);
  CameraPenalty penalty;
  window::MovingWindow shift(400, 4);
  velnor::testing::RecordingLogger log;
  for (auto _ : state) {
    benchmark::DoNotOptimize(UpdateGeneralTrackingStats(masked, magnitude, angle, nullptr, penalty, shift, log));
  }
}

// Arg: number of targets, each over a 60 x 60 box of the 640 x 360 flow images,
// all cycling; one thread.
void BM_TargetUpdates(benchmark::State& state) {
  const int64_t count = state.range(0);
  const cv::Mat frame = testing::SmoothTexture(640, 360);
  cv::Mat magnitude(360, 640, CV_32FC1, cv::Scalar(6));
  cv::Mat angle(360, 640, CV_32FC1, cv::Scalar(90));
  ManualClock clock;
  std::vector<std::shared_ptr<TrackingTarget>> targets;
  for (int64_t k = 0; k < count; ++k) {
    Contour c;
    const int x = static_cast<int>((k * 37) % 560);
    const int y = static_cast<int>((k * 23) % 280);
    c.Bounds = Rectangle(x, y, x + 60, y + 60);
    targets.push_back(CreateTrackingTarget(2, nullptr, c, clock));
  }
  const double mean = cv::mean(magnitude)[0];
  int64_t i = 0;
  for (auto _ : state) {
    clock.Advance(std::chrono::milliseconds(66));
    angle.setTo((i++ / 3) % 2 ? 270 : 90);
    for (auto& t : targets) t->Update(frame(t->Contour.Bounds.ToCv()), magnitude, CameraPenalty{}, angle, mean);
  }
}

BENCHMARK(BM_ForegroundAndContours)->Args({320, 180})->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlowStepAroundTheFlowCall)->Args({320, 180})->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraMovement)->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TargetUpdates)->Arg(1)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velnor::tracking::bench
