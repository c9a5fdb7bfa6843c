// The parts of a frame update that the programs leave off: the precision
// targets' tracker step and update (OpenCV's MIL tracker per target) and the
// drawing of the debug picture.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/rendered_scene.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking::bench {
namespace {

constexpr int kSceneFrames = 60;

std::vector<cv::Mat> SceneFrames() {
  testing::SceneOptions o;
  o.frequencyHz = 1;
  const testing::RenderedScene scene(o);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kSceneFrames; ++i) frames.push_back(scene.Frame(i));
  return frames;
}

// Arg: precision targets, 40 x 40 boxes in a row across a 640 x 360 scene.
void BM_PrecisionBranch(benchmark::State& state) {
  const auto frames = SceneFrames();
  ManualClock clock;
  ManualTimers timers;
  velnor::testing::RecordingLogger log;
  auto list = CreateTrackingTargetList(false, &log, {&clock, &timers, nullptr});
  for (int64_t slot = 0; slot < state.range(0); ++slot) {
    Contour c;
    const int x = static_cast<int>(20 + (slot * 50) % 560);
    c.Bounds = Rectangle(x, 140, x + 40, 180);
    list->PList[slot] = std::make_shared<PrecisionTrackingTarget>(c, cv::Point(320, 180), NewMilTracker(),
                                                                  list.get(), clock);
  }
  size_t i = 0;
  for (auto _ : state) {
    clock.Advance(std::chrono::milliseconds(33));
    const cv::Mat& frame = frames[i++ % frames.size()];
    list->UpdatePrecisionTrackingWithFrame(frame);
    list->UpdatePrecisionTargets(frame);
  }
  state.counters["present"] = static_cast<double>(list->PrecisionTargets().size());
}
BENCHMARK(BM_PrecisionBranch)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: targets drawn (at most 30 are).
void BM_DebugFrame(benchmark::State& state) {
  const auto frames = SceneFrames();
  ManualClock clock;
  ManualTimers timers;
  velnor::testing::RecordingLogger log;
  auto list = CreateTrackingTargetList(false, &log, {&clock, &timers, nullptr});
  std::vector<std::shared_ptr<TrackingTarget>> targets;
  for (int64_t k = 0; k < state.range(0); ++k) {
    Contour c;
    const int x = static_cast<int>((k * 37) % 560), y = static_cast<int>((k * 53) % 280);
    c.Bounds = Rectangle(x, y, x + 80, y + 80);
    auto t = CreateTrackingTarget(2, list.get(), c, clock);
    t->LastSpeed = k == 0 ? 5 : 3;
    t->Cycles = 2;
    t->LastCycleDuration = 400;
    targets.push_back(t);
  }
  size_t i = 0;
  for (auto _ : state) {
    list->UpdateDebugFrame(frames[i++ % frames.size()], targets);
    timers.Advance(std::chrono::seconds(2));  // the replaced picture goes at once
  }
}
BENCHMARK(BM_DebugFrame)->Arg(1)->Arg(30)->Arg(60)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velnor::tracking::bench
