// The dense flow call alone, on the frame sizes the engine sees; the
// whole-update benchmarks compare against these figures.
#include <benchmark/benchmark.h>

#include "velnor-video-tracking/frame_analysis.h"
#include "velnor-video-tracking/testing/flow_pictures.h"

namespace velnor::tracking::bench {
namespace {

// Args: columns, rows, foreground depth class (1 "Close" is a new list's).
void BM_Farneback(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const ForegroundDepth depth = state.range(2);
  const cv::Mat first = testing::SmoothTexture(cols, rows);
  const cv::Mat previous = EqualisedGrey(first);
  const cv::Mat next = EqualisedGrey(testing::Shifted(first, 0, 3));
  const FlowParams params = FlowParamsForDepth(depth);
  cv::Mat flow;
  for (auto _ : state) {
    CalcFarnebackFlow(previous, next, params, flow);
    benchmark::DoNotOptimize(flow.data);
  }
  state.SetLabel(ForegroundDepthName(depth));
}

BENCHMARK(BM_Farneback)
    ->ArgNames({"cols", "rows", "depth"})
    ->Args({320, 180, 1})
    ->Args({640, 360, 1})
    ->Args({1280, 720, 1})
    ->Args({640, 360, 3})
    ->Args({640, 360, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velnor::tracking::bench
