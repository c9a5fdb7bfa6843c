#include "velnor-native-bt/seen_expiry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "velnor-core/testing/fake_clock.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

class SeenExpiryTest : public ::testing::Test {
 protected:
  void MoveTo(Clock::duration since_start) {
    clock.AdvanceTo(Clock::time_point{} + since_start);
    timers.Settle();
  }
  std::vector<std::pair<Clock::duration, std::string>> Expired() {
    std::lock_guard lock(mu);
    return expired;
  }

  testing::FakeClock clock;
  TimerQueue timers{clock};
  std::mutex mu;
  std::vector<std::pair<Clock::duration, std::string>> expired;
  SeenExpiry expiry{timers, clock, [this](const std::string& a) {
                      std::lock_guard lock(mu);
                      expired.emplace_back(clock.Now() - Clock::time_point{}, a);
                    }};
};

TEST_F(SeenExpiryTest, EachSightingIsForgottenItsLifetimeLater) {
  // Sightings further apart than the merge window each expire on their own.
  expiry.Sighted("A");
  MoveTo(2s);
  expiry.Sighted("B");
  MoveTo(5s);
  expiry.Sighted("A");
  MoveTo(599s);
  EXPECT_TRUE(Expired().empty());
  MoveTo(600s);
  MoveTo(602s);
  MoveTo(605s);
  auto got = Expired();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(Clock::duration(600s), std::string("A")));
  EXPECT_EQ(got[1], std::make_pair(Clock::duration(602s), std::string("B")));
  EXPECT_EQ(got[2], std::make_pair(Clock::duration(605s), std::string("A")));
  EXPECT_EQ(expiry.Pending(), 0u);
}

TEST_F(SeenExpiryTest, FrequentSightingsKeepMemoryBoundedAndExpireAtMostTheMergeLate) {
  // Ten sightings a second for two minutes: one pending expiry per second at
  // most, the last one at the last sighting's time.
  for (int i = 0; i < 1200; ++i) {
    clock.AdvanceTo(Clock::time_point{} + i * 100ms);
    expiry.Sighted("A");
    ASSERT_LE(expiry.Pending(), 121u);
  }
  EXPECT_GE(expiry.Pending(), 100u);
  for (auto t = Clock::duration(600s); t <= 720s; t += 100ms) MoveTo(t);
  auto got = Expired();
  ASSERT_FALSE(got.empty());
  EXPECT_GE(got.front().first, 600s);
  EXPECT_LE(got.front().first, 601s);
  EXPECT_EQ(got.back().first, 600s + 119900ms) << "the last sighting's own deadline";
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i].first - got[i - 1].first, 1s + 100ms);
  EXPECT_EQ(expiry.Pending(), 0u);
}

}  // namespace
}  // namespace velnor::bt
