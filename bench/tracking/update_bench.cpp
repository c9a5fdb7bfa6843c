// A whole frame update of the target list against its dense-flow call: the
// list is held at a fixed number of targets (its pool size), fed a rendered
// scene of an oscillating square at 30 frames per second on a fake clock.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/rendered_scene.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking::bench {
namespace {

constexpr auto kFrameInterval = std::chrono::nanoseconds(33333333);
constexpr int kSceneFrames = 60;  // two periods of 1 Hz: the loop is seamless
constexpr int kWarmUp = 30;

// Args: columns, rows, targets.
void BM_Update(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int64_t targets = state.range(2);

  testing::SceneOptions o;
  o.width = cols;
  o.height = rows;
  o.frequencyHz = 1;
  o.squareSize = rows / 4;
  o.amplitude = rows / 6.0;
  const testing::RenderedScene scene(o);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kSceneFrames; ++i) frames.push_back(scene.Frame(i));

  ManualClock clock;
  ManualTimers timers;
  velnor::testing::RecordingLogger log;  // debug off: the list writes nothing
  auto list = CreateTrackingTargetList(false, &log, {&clock, &timers, nullptr});
  list->Enabled = true;
  list->SampleRate = 2;
  list->TargetPoolSize = targets;
  // Waiting targets in a grid over the picture keep every slot taken.
  const int side = std::max(8, rows / 8);
  for (int64_t slot = 0; slot < targets; ++slot) {
    const int perRow = std::max(1, (cols - side) / (side / 2));
    const int x = static_cast<int>(slot % perRow) * (side / 2);
    const int y = static_cast<int>((slot / perRow) * (side / 2)) % std::max(1, rows - side);
    Contour c;
    c.Bounds = Rectangle(x, y, x + side, y + side);
    c.ScaleFactor = 1;
    list->List[slot] = CreateTrackingTarget(list->SampleRate, list.get(), c, clock);
  }

  int64_t i = 0;
  auto next = [&] {
    clock.Advance(kFrameInterval);
    list->Update(frames[static_cast<size_t>(i++ % kSceneFrames)]);
  };
  for (int k = 0; k < kWarmUp; ++k) next();
  // The flow call's own time inside each update (whole milliseconds, as the
  // list records it), beside the update's.
  double flowInUpdateMs = 0;
  int64_t iterations = 0;
  for (auto _ : state) {
    next();
    const auto times = list->OptFlowProcessTime.Slice();
    if (targets > 0 && !times.empty()) flowInUpdateMs += times.back();
    ++iterations;
  }

  // The dense flow alone on two frames of the same scene at the depth class
  // the list ended on, for the ratio.
  const FlowParams params = FlowParamsForDepth(list->LastFGDepth);
  const cv::Mat a = EqualisedGrey(frames[0]), b = EqualisedGrey(frames[1]);
  cv::Mat flow;
  constexpr int kFlowRuns = 10;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kFlowRuns; ++k) CalcFarnebackFlow(a, b, params, flow);
  const double flowMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFlowRuns;
  state.counters["flow_in_update_ms"] = iterations > 0 ? flowInUpdateMs / static_cast<double>(iterations) : 0;
  state.counters["targets"] = static_cast<double>(list->List.size());
  state.counters["flow_ms"] = flowMs;
  state.counters["depth"] = static_cast<double>(list->LastFGDepth);
}

BENCHMARK(BM_Update)
    ->ArgNames({"cols", "rows", "targets"})
    ->ArgsProduct({{320}, {180}, {0, 50, 200}})
    ->ArgsProduct({{640}, {360}, {0, 50, 200}})
    ->ArgsProduct({{1280}, {720}, {0, 50, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velnor::tracking::bench
