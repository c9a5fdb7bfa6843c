#include "window/moving_window.h"

#include <gtest/gtest.h>

namespace velnor::window {
namespace {

TEST(MovingWindow, FillsUpToItsSize) {
  MovingWindow w(1000, 10);
  for (int i = 1; i <= 3; ++i) w.PushBack(i);
  EXPECT_EQ(w.Len(), 3u);
}

}  // namespace
}  // namespace velnor::window
