#pragma once

#include <cstddef>
#include <memory>

#include <gtest/gtest.h>

#include "velnor-core/clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking::testing {

// A target list on a fake clock, timers that fire only when the test moves
// them on, and a worker pool of its own (`workers` threads besides the
// caller; 0 runs every task on the caller).
class ListFixture : public ::testing::Test {
 protected:
  explicit ListFixture(size_t workers = 0)
      : pool_(workers), list_(CreateTrackingTargetList(false, &log_, {&clock_, &timers_, &pool_})) {}

  ManualClock clock_;
  ManualTimers timers_;
  TaskPool pool_;
  velnor::testing::RecordingLogger log_;
  std::shared_ptr<TrackingTargetList> list_;
};

}  // namespace velnor::tracking::testing
