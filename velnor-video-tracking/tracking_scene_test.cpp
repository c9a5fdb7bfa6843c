#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/rendered_scene.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {
namespace {

using testing::RenderedScene;
using testing::SceneOptions;

std::vector<int32_t> RunScene(const SceneOptions& o, int frames) {
  ManualClock clock;
  ManualTimers timers;
  velnor::testing::RecordingLogger log;
  auto list = CreateTrackingTargetList(false, &log, {&clock, &timers, nullptr});
  list->Enabled = true;
  list->SampleRate = 2;
  RenderedScene scene(o);
  std::vector<int32_t> speeds;
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.fps));
  for (int i = 0; i < frames; ++i) {
    clock.Advance(step);
    list->Update(scene.Frame(i));
    speeds.push_back(list->MaxSpeed());
    auto top = list->ListBySpeed();
    if (getenv("SCENE_VERBOSE") && !top.empty()) {
      auto& t = top.front();
      std::printf("%d: n=%zu max=%d top speed=%d cyc=%.0f ang=%.0f grp=%ld pen=%ld/%.1f\n", i, list->List.size(),
                  speeds.back(), t->LastSpeed, t->Cycles, t->LastAngle,
                  list->LastPrimaryTargetGroup ? list->LastPrimaryTargetGroup->Group->Count : -1,
                  list->CameraPenalty.Timeout, list->CameraPenalty.Magnitude);
    }
  }
  return speeds;
}

TEST(Scene, DISABLED_Explore) {
  SceneOptions o;
  o.frequencyHz = std::getenv("HZ") ? std::atof(std::getenv("HZ")) : 1.0;
  if (std::getenv("SQ")) o.squareSize = std::atoi(std::getenv("SQ"));
  if (std::getenv("AMP")) o.amplitude = std::atof(std::getenv("AMP"));
  o.panPerFrame = std::getenv("PAN") ? std::atof(std::getenv("PAN")) : 0.0;
  auto s = RunScene(o, std::getenv("FRAMES") ? std::atoi(std::getenv("FRAMES")) : 300);
  for (auto v : s) std::printf("%d ", v);
  std::printf("\n");
}

}  // namespace
}  // namespace velnor::tracking
