#include "velnor-video-tracking/angles.h"

#include <gtest/gtest.h>

namespace velnor::tracking {
namespace {

TEST(WrapAngle, WrapsOneStep) {
  struct Case {
    double in, out;
  } cases[] = {{370.7, 10}, {360, 360}, {-5, 355}, {-400, -40}, {0, 0}, {725.9, 5}, {180.5, 180.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(WrapAngle(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velnor::tracking
