#include "velnor-native-bt/seen_expiry.h"

#include <gtest/gtest.h>

#include <chrono>

#include "velnor-native-bt/testing/manual_timers.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

class SeenExpiryTest : public ::testing::Test {
 protected:
  // The clock and the timers move together.
  void MoveTo(Clock::duration since_start) {
    const auto step = since_start - (clock.Now() - Clock::time_point{});
    clock.Set(Clock::time_point{} + since_start);
    timers.Advance(step);
  }

  ManualClock clock;
  testing::ManualTimers timers;
  std::vector<std::pair<Clock::duration, std::string>> expired;
  SeenExpiry expiry{timers, clock,
                    [this](const std::string& a) { expired.emplace_back(clock.Now() - Clock::time_point{}, a); }};
};

TEST_F(SeenExpiryTest, EachSightingIsForgottenItsLifetimeLater) {
  // Sightings further apart than the merge window each expire on their own.
  expiry.Sighted("A");
  MoveTo(2s);
  expiry.Sighted("B");
  MoveTo(5s);
  expiry.Sighted("A");
  MoveTo(599s);
  EXPECT_TRUE(expired.empty());
  for (auto t : {600s, 602s, 605s}) MoveTo(t);
  ASSERT_EQ(expired.size(), 3u);
  EXPECT_EQ(expired[0], std::make_pair(Clock::duration(600s), std::string("A")));
  EXPECT_EQ(expired[1], std::make_pair(Clock::duration(602s), std::string("B")));
  EXPECT_EQ(expired[2], std::make_pair(Clock::duration(605s), std::string("A")));
  EXPECT_EQ(expiry.Pending(), 0u);
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST_F(SeenExpiryTest, FrequentSightingsKeepMemoryBoundedAndExpireAtMostTheMergeLate) {
  // Ten sightings a second for two minutes: one pending expiry per second at
  // most, the last one at the last sighting's own deadline.
  for (int i = 0; i < 1200; ++i) {
    MoveTo(i * 100ms);
    expiry.Sighted("A");
    ASSERT_LE(expiry.Pending(), 121u);
  }
  EXPECT_GE(expiry.Pending(), 100u);
  for (auto t = Clock::duration(600s); t <= 720s; t += 100ms) MoveTo(t);
  ASSERT_FALSE(expired.empty());
  EXPECT_GE(expired.front().first, 600s);
  EXPECT_LE(expired.front().first, 601s);
  EXPECT_EQ(expired.back().first, 600s + 119900ms);
  for (size_t i = 1; i < expired.size(); ++i) EXPECT_LE(expired[i].first - expired[i - 1].first, 1s + 100ms);
  EXPECT_EQ(expiry.Pending(), 0u);
  EXPECT_LE(timers.Pending(), 1u);
}

}  // namespace
}  // namespace velnor::bt
