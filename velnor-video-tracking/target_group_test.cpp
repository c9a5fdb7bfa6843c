/*
 * Exercises target groups built by hand, with no video behind them. The fixture makes targets with
 * a chosen speed, cycle timeout, angle and box, and the tests put them into groups and check speed
 * election, speed scaling, running averages, angle search, duplicate keys and log lines. Targets
 * and groups log to the fixture's recording logger, which the log tests read back. The fixture's
 * clock is not advanced here, so a target counts as timed out through the small CycleTimeout it is
 * given.
 */
#include "velnor-video-tracking/target_group.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "velnor-core/clock.h"
#include "velnor-core/sprintf.h"
#include "velnor-core/testing/recording_logger.h"

namespace velnor::tracking {
namespace {

// Targets made by hand: each at its own box unless `x` repeats.
class GroupTest : public ::testing::Test {
 protected:
  // A left edge given as x is used as it stands and does not advance next_; otherwise boxes start
  // at 0, 20, 40 and so on, each 10 wide, so they never touch and get different keys. Cycles is
  // fixed at 2, which the expected averages further down rely on.
  std::shared_ptr<TrackingTarget> Target(int32_t speed, double cycleTimeout = 100, double angle = 90, int x = -1) {
    Contour c;
    const int left = x >= 0 ? x : 20 * next_++;
    c.Bounds = Rectangle(left, 0, left + 10, 10);
    auto t = CreateTrackingTarget(2, &log_, c, clock_);
    t->LastSpeed = speed;
    t->CycleTimeout = cycleTimeout;
    t->LastAngle = angle;
    t->Cycles = 2;
    return t;
  }
  std::shared_ptr<TrackingTargetGroup> Group(const std::vector<int32_t>& speeds, double cycleTimeout = 100) {
    auto g = CreateTrackingTargetGroup(&log_);
    for (int32_t s : speeds) g->Add(Target(s, cycleTimeout));
    return g;
  }
  // Expands {speed, count} runs in the order given, so {{10, 2}, {8, 3}} becomes 10, 10, 8, 8, 8.
  std::vector<int32_t> Repeat(std::initializer_list<std::pair<int32_t, int>> runs) {
    std::vector<int32_t> out;
    for (auto [speed, n] : runs) out.insert(out.end(), n, speed);
    return out;
  }

  ManualClock clock_;
  velnor::testing::RecordingLogger log_;
  int next_ = 0;
};

// The threshold is the proportion times the number of speeds. Whole levels are taken from the top
// down until the chosen count reaches it, and the result is the rounded mean of the chosen speeds.
TEST_F(GroupTest, CalcMaxSpeedTakesTheTopLevelsUntilTheyReachTheProportion) {
  struct Case {
    std::vector<int32_t> speeds;
    double proportion;
    int32_t want;
  };
  const Case cases[] = {
      // Threshold 0.25: level 10 alone reaches it.
      {{10, 9, 9, 5, 3}, 0.05, 10},
      // Threshold 8: 2 at 10, 3 at 8, all 10 at 6 (15 chosen), mean 104/15 = 6.93.
      {Repeat({{10, 2}, {8, 3}, {6, 10}, {2, 25}}), 0.2, 7},
      // Nothing above the minimum: the minimum.
      {{2, 2, 1, 0}, 0.05, 2},
      {{}, 0.3, 2},
      // Mean 7.5 rounds half away from zero.
      {{10, 5}, 1.0, 8},
      // The whole level that reaches the threshold is chosen: 10, 7, 7 -> 8.
      {{10, 7, 7, 3}, 0.5, 8},
  };
  for (const auto& c : cases) {
    auto g = Group(c.speeds);
    EXPECT_EQ(g->CalcMaxSpeed(2, c.proportion), c.want) << ::testing::PrintToString(c.speeds);
  }
}

TEST_F(GroupTest, CalcMaxSpeedLeavesOutMembersWhoseCycleTimedOut) {
  auto g = CreateTrackingTargetGroup(&log_);
  g->Add(Target(10, 0.5));  // timed out: neither threshold nor chosen value
  g->Add(Target(4));
  g->Add(Target(4));
  // Two members remain, so the threshold is 2 * 0.05 = 0.1 and level 4 reaches it. Had the
  // timed-out 10 been considered, the answer would be 10.
  EXPECT_EQ(g->CalcMaxSpeed(2, 0.05), 4);
  // Count still includes the timed-out member, so it is not the number that the election works on.
  EXPECT_EQ(g->Count, 3);
}

TEST_F(GroupTest, ElectMaxSpeedChoosesTheProportionByTheWholeMemberCount) {
  // The chosen proportion is checked through the logged text, and group lines are written only
  // with debug on.
  log_.debug = true;
  struct Case {
    int members;
    int timedOut;  // of them
    int32_t topSpeed;
    int32_t want;
    const char* proportion;
  };
  const Case cases[] = {
      {5, 0, 8, 8, "0.050"},   {11, 0, 8, 8, "0.100"},  {31, 0, 8, 8, "0.200"},
      {101, 0, 8, 8, "0.300"},
      // Timed-out members count toward the choice of P only.
      {11, 10, 8, 8, "0.100"},
      // A top below 3 is elected as it is.
      {5, 0, 2, 2, "0.000"},   {5, 0, 0, 0, "0.000"},
  };
  for (const auto& c : cases) {
    auto top = Target(c.topSpeed);
    auto g = CreateTrackingTargetGroup(&log_);
    g->Add(top);
    // The top is member 0 and stays live. With 11 members and 10 timed out, i runs from 1 to 10
    // and each added target gets timeout 0, so the top alone is electable while P is still the one
    // for 11 members.
    for (int i = 1; i < c.members; ++i) g->Add(Target(c.topSpeed, i <= c.timedOut ? 0 : 100));
    ElectedPrimaryTargetGroup p;
    p.Target = top;
    p.Group = g;
    // The elected group logs through its group's logger, which is why the expected line starts
    // with that group's prefix.
    p.logger = g->Logger;
    EXPECT_EQ(p.ElectMaxSpeed(), c.want);
    EXPECT_EQ(p.LastMaxSpeed, c.want);
    const std::string line = g->Logger->Prefix() +
                             Sprintf("ElectedPrimaryTargetGroup Global Speed Elected: Global Speed=%d (P:%s)",
                                     c.want, c.proportion);
    EXPECT_TRUE(log_.HasLine(line)) << line;
  }
}

TEST_F(GroupTest, AdjustSpeedAbsHalvesWithRoundingAndCountsConfidence) {
  const int32_t from[] = {0, 1, 2, 3, 4, 5, 10};
  // Halves round away from zero: 1 gives 0.5 and then 1, 5 gives 2.5 and then 3. Rounding halves
  // to even would give 0 and 2.
  const int32_t want[] = {0, 1, 1, 2, 2, 3, 5};
  // Members that start at 3 or more gain a confidence of 1; those that start at 0, 1 or 2 stay at
  // 0.
  const double confidence[] = {0, 0, 0, 1, 1, 1, 1};
  auto g = CreateTrackingTargetGroup(&log_);
  std::vector<std::shared_ptr<TrackingTarget>> members;
  for (int32_t s : from) {
    members.push_back(Target(s));
    g->Add(members.back());
  }
  g->AdjustSpeedAbs(0.5);
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i]->LastSpeed, want[i]) << from[i];
    EXPECT_EQ(members[i]->Confidence, confidence[i]) << from[i];
  }
}

TEST_F(GroupTest, UpdateKeepsTheRelativeChangeOfTheMeanMagnitude) {
  auto a = Target(5), b = Target(5);
  auto g = CreateTrackingTargetGroup(&log_);
  g->Add(a);
  g->Add(b);
  a->LastCycleMagnitude = 8;
  b->LastCycleMagnitude = 12;
  a->Cycles = 3;
  g->Update();
  // No earlier mean yet (NaN): no change.
  EXPECT_EQ(g->LastAvgMagnitude, 10);
  // One member has 3 cycles and the other the fixture's 2, so the mean is 2.5.
  EXPECT_EQ(g->LastAvgCycles, 2.5);
  EXPECT_TRUE(std::isnan(g->LastWindowedAvgMagnitude));
  EXPECT_EQ(g->LastRelAvgMagnitudeChange, 0);
  a->LastCycleMagnitude = 4;
  b->LastCycleMagnitude = 6;
  g->Update();
  // The window still holds only the first mean of 10. The new mean is 5, so the change is (5 - 10)
  // / 10 = -0.5, and the windowed change of -0.25 equals the mean of the two changes so far, 0 and
  // -0.5.
  EXPECT_EQ(g->LastWindowedAvgMagnitude, 10);
  EXPECT_DOUBLE_EQ(g->LastRelAvgMagnitudeChange, -0.5);
  EXPECT_DOUBLE_EQ(g->LastWindowedRelAvgMagnitudeChange, -0.25);
  EXPECT_EQ(g->UpdateCount, 2);

  auto empty = CreateTrackingTargetGroup(&log_);
  // With no members the mean is NaN, but the relative change must stay 0 and the election must
  // fall back to the minimum passed in.
  empty->Update();
  EXPECT_TRUE(std::isnan(empty->LastAvgMagnitude));
  EXPECT_EQ(empty->LastRelAvgMagnitudeChange, 0);
  EXPECT_EQ(empty->CalcMaxSpeed(2, 0.05), 2);
}

TEST_F(GroupTest, FindTrackersByAngleTakesTheAxisBothWaysWithBoundsLeftOut) {
  auto all = CreateTrackingTargetGroup(&log_);
  auto top = Target(6, 100, 90);
  all->Add(top);
  std::vector<std::shared_ptr<TrackingTarget>> in, out;
  // These lie exactly 20 degrees from 90 or from its opposite, 270, and are the outermost whole
  // degrees accepted; the next list starts one degree further out.
  for (double a : {70.0, 110.0, 250.0, 290.0}) in.push_back(Target(3, 100, a));
  for (double a : {69.0, 111.0, 249.0, 291.0, 0.0, 180.0}) out.push_back(Target(3, 100, a));
  for (auto& t : in) all->Add(t);
  for (auto& t : out) all->Add(t);

  auto [g, criteria] = all->FindTrackersByAngle(top->LastAngle, top->CyAngleThreshold);
  // The range ends are exclusive: 70 is inside {69, 111}, while 69 itself is not.
  EXPECT_EQ(criteria.Ranges, (std::vector<AngleRange>{{69, 111}, {249, 291}}));
  EXPECT_EQ(g->Count, 5);
  EXPECT_TRUE(g->TargetMap.count(top->GetUniqueKey()));  // the top is in its own group
  for (auto& t : in) EXPECT_TRUE(g->TargetMap.count(t->GetUniqueKey())) << t->LastAngle;
  for (auto& t : out) EXPECT_FALSE(g->TargetMap.count(t->GetUniqueKey())) << t->LastAngle;
  // The returned group has already been updated once, so its averages can be read without another
  // Update call.
  EXPECT_EQ(g->UpdateCount, 1);
  EXPECT_EQ(g->Logger, all->Logger);  // logs under the tag of the group it came from
}

TEST_F(GroupTest, ATargetWithAKeyAlreadyThereReplacesItButCountsAgain) {
  auto g = CreateTrackingTargetGroup(&log_);
  // The same x gives both targets the same box and therefore the same key.
  auto first = Target(3, 100, 90, 500), second = Target(7, 100, 90, 500);
  g->Add(first);
  g->Add(second);
  // Count goes up with each Add even when the map entry is replaced, so it can exceed
  // TargetMap.size().
  EXPECT_EQ(g->Count, 2);
  ASSERT_EQ(g->TargetMap.size(), 1u);
  EXPECT_EQ(g->TargetMap.begin()->second, second);
}

TEST_F(GroupTest, StatisticsLinesCarryTheGroupTagAndOnlyWithDebug) {
  auto quiet = Group({5, 5});
  quiet->Update();
  quiet->RecordStats();
  quiet->AdjustSpeedAbs(0.5);
  EXPECT_TRUE(log_.Lines().empty());

  log_.debug = true;
  auto g = Group({5, 0});
  // If this timed-out member were counted, the total would be 3 and the shares would no longer be
  // 50%.
  g->Add(Target(9, 0.2));  // not counted
  g->Update();
  g->RecordStats();
  // The tag contains the group's address, so lines from different groups can be told apart in one
  // log.
  const std::string tag = "[TargetGroup/" + PointerText(g.get()) + "] ";
  EXPECT_EQ(g->Logger->Prefix(), tag);
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], tag +
                          "Stats: Total=2 [Speed0:1(50%), Speed1:0(0%), Speed2:0(0%), Speed3:0(0%), Speed4:0(0%), "
                          "Speed5:1(50%), Speed6:0(0%), Speed7:0(0%), Speed8:0(0%), Speed9:0(0%), Speed10:0(0%)]");
  EXPECT_EQ(lines[1], tag +
                          "Update Stats: AverageCycles=2.000000, AverageMagnitude=0.000000 [Window:nan, Change:0%, "
                          "WindowRelChange:0%]");
}

}  // namespace
}  // namespace velnor::tracking
