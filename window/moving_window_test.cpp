/*
 * These tests push consecutive integers, so the expected contents follow directly from the push
 * count. Small buffers force the rewind quickly, while Head and Tail show where the live range
 * sits in the buffer. The last tests cover shared pointers as elements and the two means.
 */
#include "window/moving_window.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace velnor::window {
namespace {

// Copies the view, since the next PushBack may overwrite or move what it points at.
std::vector<double> Values(const MovingWindow& w) { return {w.Slice().begin(), w.Slice().end()}; }

TEST(MovingWindow, KeepsTheLastSizeValuesOldestFirst) {
  MovingWindow w(1000, 10);
  EXPECT_TRUE(w.Slice().empty());
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(w.PushBack(i), i);
  EXPECT_EQ(Values(w), (std::vector<double>{1, 2, 3}));
  for (int i = 4; i <= 10; ++i) w.PushBack(i);
  EXPECT_EQ(w.Len(), 10u);
  EXPECT_EQ(w.Head(), 0u);
  // The eleventh value lands in slot 10 and only head_ advances; value 1 stays in slot 0, outside
  // the view.
  w.PushBack(11);
  EXPECT_EQ(w.Len(), 10u);
  EXPECT_EQ(w.Head(), 1u);
  EXPECT_EQ(Values(w), (std::vector<double>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(MovingWindow, RewindsOnlyWhenTheBufferIsUsedUp) {
  MovingWindow w(1000, 10);
  for (int i = 1; i <= 1000; ++i) w.PushBack(i);
  EXPECT_EQ(w.Tail(), 1000u);
  EXPECT_EQ(w.Head(), 990u);
  w.PushBack(1001);
  // The newest nine moved to the front, the new value after them.
  EXPECT_EQ(w.Head(), 0u);
  EXPECT_EQ(w.Tail(), 10u);
  EXPECT_EQ(Values(w), (std::vector<double>{992, 993, 994, 995, 996, 997, 998, 999, 1000, 1001}));
  // The next rewind comes after another buffer length - size + 1 additions.
  for (int i = 1002; i <= 1001 + 990; ++i) w.PushBack(i);
  // The rewind left tail_ at 10, so 990 pushes bring it to 1000, and the one after rewinds.
  EXPECT_EQ(w.Tail(), 1000u);
  w.PushBack(0);
  EXPECT_EQ(w.Tail(), 10u);
}

TEST(MovingWindow, SmallWindowOverManyPushes) {
  MovingWindow w(500, 5);
  // Rewinds twice: at push 501, then at 997 once 495 more values have filled slots 5 to 499.
  for (int i = 1; i <= 1001; ++i) w.PushBack(i);
  EXPECT_EQ(Values(w), (std::vector<double>{997, 998, 999, 1000, 1001}));
}

TEST(MovingWindow, DegenerateSizesStaySafe) {
  MovingWindow zero(10, 0);  // acts as a window of one
  zero.PushBack(1);
  zero.PushBack(2);
  EXPECT_EQ(Values(zero), (std::vector<double>{2}));
  MovingWindow tight(3, 5);  // buffer shorter than the window
  for (int i = 1; i <= 12; ++i) tight.PushBack(i);
  EXPECT_EQ(Values(tight), (std::vector<double>{8, 9, 10, 11, 12}));
  // Each rewind here shifts four values down by one slot.
  MovingWindow exact(5, 5);  // every push past the first five rewinds
  for (int i = 1; i <= 9; ++i) exact.PushBack(i);
  EXPECT_EQ(Values(exact), (std::vector<double>{5, 6, 7, 8, 9}));
}

TEST(MovingDistWindow, HoldsSampleReferences) {
  MovingDistWindow w(20, 2);
  auto a = std::make_shared<DistRelativeToOrigin>();
  a->Distance = 1;
  auto b = std::make_shared<DistRelativeToOrigin>();
  b->Distance = 2;
  auto c = std::make_shared<DistRelativeToOrigin>();
  c->Distance = 3;
  w.PushBack(a);
  w.PushBack(b);
  w.PushBack(c);
  ASSERT_EQ(w.Slice().size(), 2u);
  // Compares pointers, so this checks that the same object comes back, not an equal one.
  EXPECT_EQ(w.Slice()[0], b);
  EXPECT_EQ(w.Slice()[1], c);
}

TEST(Means, PlainAndWeighted) {
  EXPECT_TRUE(std::isnan(Mean({})));
  std::vector<double> v = {1, 2, 6};
  EXPECT_DOUBLE_EQ(Mean(v), 3);
  std::vector<double> speeds = {4, 4, 4, 4, 4, 4, 4, 4, 8, 8};
  std::vector<double> weights = {1, 1, 1, 1, 1, 1, 2, 3, 5, 5};
  // 4 x 11 + 8 x 10 = 124, over weights adding up to 21.
  EXPECT_DOUBLE_EQ(WeightedMean(speeds, weights), 124.0 / 21.0);  // divided by the sum of the weights
  std::vector<double> cycle = {1, 1, 1, 1, 5};
  std::vector<double> cycleWeights = {1, 1, 3, 5, 5};
  EXPECT_DOUBLE_EQ(WeightedMean(cycle, cycleWeights), 35.0 / 15.0);
  EXPECT_TRUE(std::isnan(WeightedMean(cycle, weights)));  // one weight per value or nothing
}

}  // namespace
}  // namespace velnor::window
