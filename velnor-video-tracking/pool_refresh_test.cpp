#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "velnor-video-tracking/testing/list_fixture.h"

namespace velnor::tracking {
namespace {

// The pool refresh over a contour set made by hand: squares whose area is
// (side - 1)^2 and whose boxes grow by an eighth of their side each way.
class RefreshTest : public testing::ListFixture {
 protected:
  void SetUp() override {
    list_->FrameWidth = 600;
    list_->FrameHeight = 600;  // a = 1200: ordinary band 1200..8400, low power 3600..10080
    list_->CurrentFPS = 17;
    list_->LastMaxSpeed = 2;
    Shapes({});
  }
  void Shapes(const std::vector<cv::Rect>& squares) {
    auto set = std::make_shared<ContourSet>();
    for (const auto& r : squares)
      set->push_back({{r.x, r.y}, {r.x + r.width - 1, r.y}, {r.x + r.width - 1, r.y + r.height - 1},
                      {r.x, r.y + r.height - 1}});
    list_->Contours = set;
  }
  // An 8 x 8 grid of squares of side 70, 75 apart: all in both bands.
  std::vector<cv::Rect> Grid() {
    std::vector<cv::Rect> g;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) g.emplace_back(x * 75, y * 75, 70, 70);
    return g;
  }
  std::shared_ptr<TrackingTarget> Put(int64_t slot, Rectangle box, int32_t speed = 0, double cycles = 0) {
    Contour c;
    c.Bounds = box;
    c.ScaleFactor = 1;
    auto t = CreateTrackingTarget(list_->SampleRate, list_.get(), c, clock_);
    t->LastSpeed = speed;
    t->Cycles = cycles;
    t->CycleTimeout = 100;
    list_->List[slot] = t;
    return t;
  }
  std::set<int64_t> Slots() const {
    std::set<int64_t> s;
    for (const auto& [slot, t] : list_->List) s.insert(slot);
    return s;
  }
};

TEST_F(RefreshTest, FreeSlotsTakeTheLargestCandidatesThatNoTrackedBoxBlocks) {
  Shapes({
      {300, 300, 50, 50},  // area 2401
      {0, 0, 80, 80},      // 6241, the largest
      {5, 5, 60, 60},      // its box lies inside the largest one's: blocked
      {500, 0, 30, 30},    // 841: below the band
      {400, 400, 92, 92},  // 8281: inside the band
      {100, 450, 94, 94},  // 8649: above it
  });
  // A waiting target, never aged, whose box lies inside the 92 square's.
  auto kept = Put(1, Rectangle(400, 400, 440, 440));
  list_->RefreshPool();
  EXPECT_EQ(Slots(), (std::set<int64_t>{0, 1, 2}));
  EXPECT_EQ(list_->List[1], kept);
  EXPECT_EQ(list_->List[0]->Contour.Bounds, Rectangle(0, 0, 90, 90));  // 80 grown by 10 each way
  // The 92 square's box contains the kept box, so it is blocked; the 50 one takes slot 2.
  EXPECT_EQ(list_->List[2]->Contour.Bounds, Rectangle(294, 294, 356, 356));
  EXPECT_EQ(list_->List[0]->Contour.ScaleFactor, 1);
  EXPECT_EQ(list_->List[0]->SampleRate, list_->SampleRate);
}

TEST_F(RefreshTest, AFrameWithoutCandidatesStillAgesTheCyclingTargets) {
  struct Case {
    double cycles;
    int32_t speed;
    int32_t lastMaxSpeed;
    double loss;  // at 17 frames per second
  };
  const Case cases[] = {
      {2, 1, 2, 1.24}, {2, 0, 2, 6.18}, {1, 0, 2, 9.26},  // e = 1.5
      {2, 1, 0, 1.24}, {2, 0, 0, 12.35}, {1, 0, 1, 18.53},  // f doubles below 2
      {0, 0, 0, 0},                                         // waiting: not aged
  };
  for (const auto& c : cases) {
    list_->List.clear();
    list_->LastMaxSpeed = c.lastMaxSpeed;
    auto t = Put(0, Rectangle(0, 0, 10, 10), c.speed, c.cycles);
    list_->RefreshPool();
    EXPECT_NEAR(100 - t->CycleTimeout, c.loss, 0.01) << c.cycles << " " << c.speed << " " << c.lastMaxSpeed;
    EXPECT_EQ(list_->List.size(), 1u);
    EXPECT_EQ(t->CurrentFPS, 17);
  }
}

TEST_F(RefreshTest, LateTargetsSlowDownAndTimedOutOnesLeaveTheirSlot) {
  list_->CurrentFPS = 14;  // one unit of ageing: 1.5 for two cycles and speed 1 or more
  struct Case {
    int32_t speed;
    double timeoutBefore;
    int32_t want;
    int direction;
    double confidence;
  };
  const Case cases[] = {
      {10, 81.5, 8, DirectionOfChange::kNone, 1},  // 80: scaled, not yet recorded
      {10, 83, 10, DirectionOfChange::kNone, 1},   // above 80: not scaled
      {10, 46.5, 4, DirectionOfChange::kDown, 1},  // below 50: recorded
      {3, 61.5, 1, DirectionOfChange::kNone, 0},   // 1.8 floors to 1, no confidence
  };
  for (const auto& c : cases) {
    list_->List.clear();
    auto t = Put(0, Rectangle(0, 0, 10, 10), c.speed, 2);
    t->CycleTimeout = c.timeoutBefore;
    list_->RefreshPool();
    EXPECT_EQ(t->LastSpeed, c.want) << c.timeoutBefore;
    EXPECT_EQ(t->LastSpeedChange.AsInt(), c.direction) << c.timeoutBefore;
    EXPECT_EQ(t->Confidence, c.confidence) << c.timeoutBefore;
  }

  // Timed out, with a speed just scaled: removed, its histogram released, and
  // its box no longer blocks a candidate on the same place.
  list_->List.clear();
  Shapes({{100, 100, 60, 60}});
  auto old = Put(0, Rectangle(92, 92, 168, 168), 10, 3);
  old->CycleTimeout = 2;
  old->Hist = cv::Mat::ones(256, 1, CV_32F);
  list_->RefreshPool();
  ASSERT_EQ(Slots(), (std::set<int64_t>{0}));
  EXPECT_NE(list_->List[0], old);
  EXPECT_TRUE(old->Hist.empty());
  EXPECT_EQ(list_->List[0]->Contour.Bounds, Rectangle(92, 92, 168, 168));
}

// Burst slots, in low-power mode: pool 30, slots 30 to 47, fifth 6.
class BurstTest : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    list_->LowPowerMode = true;
    list_->CameraPenalty = {0, 6, 1};
    Shapes(Grid());
  }
  // d leading targets of equal speed slowing down (and one not), on grid squares.
  void Leaders(int slowing, int32_t speed) {
    for (int i = 0; i <= slowing; ++i) {
      auto t = Put(i, Rectangle(i * 75, 0, i * 75 + 70, 70), speed, 0);
      t->LastSpeedChange = DirectionOfChange(i < slowing ? DirectionOfChange::kDown : DirectionOfChange::kNone);
      t->Contour.Depth = 3;
    }
  }
  int BurstTargets() const {
    int n = 0;
    for (const auto& [slot, t] : list_->List) n += slot >= 30;
    return n;
  }
};

TEST_F(BurstTest, BurstSlotsFollowTheNumberOfSlowingLeaders) {
  struct Case {
    int slowing;
    int burst;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 3}, Case{3, 3}, Case{4, 6}}) {
    list_->List.clear();
    Leaders(c.slowing, 5);
    list_->RefreshPool();
    EXPECT_EQ(BurstTargets(), c.burst) << c.slowing;
    for (int64_t j = 30; j < 30 + c.burst; ++j) {
      ASSERT_TRUE(list_->List.count(j)) << j;
      EXPECT_EQ(list_->List[j]->Contour.Depth, 3);  // near candidates carry the leader's depth
    }
    // The ordinary slots are all taken.
    for (int64_t j = 0; j < 30; ++j) EXPECT_TRUE(list_->List.count(j)) << j;
  }
}

TEST_F(BurstTest, NoBurstWithoutAnArmedStrongPenalty) {
  for (CameraPenalty p : {CameraPenalty{0, 5, 3}, CameraPenalty{0, 9, 0}}) {
    list_->List.clear();
    list_->CameraPenalty = p;
    Leaders(4, 5);
    list_->RefreshPool();
    EXPECT_EQ(BurstTargets(), 0);
  }
}

TEST_F(BurstTest, ASlowLeaderLeavesTheFirstBurstSlotFreeAndTheRestTakeLeftOvers) {
  Leaders(1, 2);  // speed 2: no near list
  list_->RefreshPool();
  EXPECT_FALSE(list_->List.count(30));  // visited, costs one of the three
  ASSERT_TRUE(list_->List.count(31));
  ASSERT_TRUE(list_->List.count(32));
  EXPECT_FALSE(list_->List.count(33));
  EXPECT_EQ(list_->List[31]->Contour.Depth, 1);  // left-over ordinary candidates
}

}  // namespace
}  // namespace velnor::tracking
