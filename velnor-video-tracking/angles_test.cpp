#include "velnor-video-tracking/angles.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velnor-video-tracking/direction_of_change.h"

namespace velnor::tracking {
namespace {

TEST(WrapAngle, WrapsOneStep) {
  struct Case {
    double in, out;
  } cases[] = {{370.7, 10}, {360, 360}, {-5, 355}, {-400, -40}, {0, 0}, {725.9, 5}, {180.5, 180.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(WrapAngle(c.in), c.out) << c.in;
  // No integer conversion of values it cannot hold.
  EXPECT_TRUE(std::isnan(WrapAngle(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isinf(WrapAngle(std::numeric_limits<double>::infinity())));
  EXPECT_DOUBLE_EQ(WrapAngle(1e300), std::fmod(1e300, 360));
}

TEST(DiffAngle, FoldsPast180) {
  struct Case {
    double a, b, out;
  } cases[] = {{0, 190, 10}, {190, 0, 10}, {350, 0, 170}, {10, 100, 90}, {0, 180, 180}, {0, 180.5, 0}, {5, 5, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DiffAngle(c.a, c.b), c.out) << c.a << " " << c.b;
}

TEST(AngleCriteria, RangesAroundAnAngle) {
  using R = std::vector<AngleRange>;
  EXPECT_EQ(GetRangesForAngle(90, 44).Ranges, (R{{69, 111}}));
  EXPECT_EQ(GetRangesForAngle(10, 44).Ranges, (R{{0, 31}, {349, 360}}));
  EXPECT_EQ(GetRangesForAngle(350, 44).Ranges, (R{{0, 11}, {329, 360}}));
  EXPECT_EQ(CreateAngleCriteriaDirectional(90, 44).Ranges, (R{{69, 111}, {249, 291}}));
  EXPECT_EQ(CreateAngleCriteriaDirectional(170, 44).Ranges, (R{{149, 191}, {0, 11}, {329, 360}}));
}

TEST(AngleCriteria, MatchesStrictlyInside) {
  const AngleCriteria c = GetRangesForAngle(90, 44);
  EXPECT_FALSE(c.MatchAngleFloat64(69));
  EXPECT_FALSE(c.MatchAngleFloat64(111));
  EXPECT_TRUE(c.MatchAngleFloat64(70));
  EXPECT_TRUE(c.MatchAngleFloat64(110.9));
  EXPECT_FALSE(c.MatchAngleFloat64(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(AngleCriteria{}.MatchAngleFloat64(90));
  const AngleCriteria wrap = GetRangesForAngle(10, 44);
  EXPECT_TRUE(wrap.MatchAngleFloat64(355));
  EXPECT_TRUE(wrap.MatchAngleFloat64(0.5));
  EXPECT_FALSE(wrap.MatchAngleFloat64(0));
  EXPECT_FALSE(wrap.MatchAngleFloat64(360));
}

TEST(DirectionOfChange, Relative) {
  EXPECT_EQ(RelDirectionOfChangeInt(1, 2).AsInt(), 1);
  EXPECT_EQ(RelDirectionOfChangeInt(3, 2).AsInt(), 2);
  EXPECT_TRUE(RelDirectionOfChangeInt(2, 2).IsEqual(0));
  EXPECT_EQ(RelDirectionOfChangeFloat(0.5, 0.25).AsInt(), 2);
  EXPECT_EQ(RelDirectionOfChangeFloat(std::nan(""), 1).AsInt(), 0);
}

}  // namespace
}  // namespace velnor::tracking
