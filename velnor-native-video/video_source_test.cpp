/*
 * Runs one table of cases through ValidateVideoSource with a fixed `now` and a 2 s takeover, so no
 * case depends on real time.
 */
#include "velnor-native-video/video_source.h"

#include <gtest/gtest.h>

namespace velnor::video {
namespace {

using std::chrono::milliseconds;

TEST(ValidateVideoSource, Table) {
  // An hour past the zero time point, so that subtracting the largest age, 60 s, cannot give zero,
  // which stands for no frame recorded.
  const Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  const Clock::duration takeover = std::chrono::seconds(2);
  struct Case {
    const char* name;
    const char* current;
    const char* source;
    std::optional<milliseconds> lastFrameAge;  // none: no frame recorded
    bool accepted;
  };
  const Case cases[] = {
      {"no current source takes anything", "", "b", milliseconds(0), true},
      {"no current source takes a message without one", "", "", milliseconds(0), true},
      {"missing source refused while one is current", "a", "", milliseconds(5000), false},
      {"same source", "a", "a", milliseconds(0), true},
      {"other source 1.5 s after the last frame", "a", "b", milliseconds(1500), false},
      {"other source 1.999 s after the last frame", "a", "b", milliseconds(1999), false},
      {"other source 2 s after the last frame", "a", "b", milliseconds(2000), true},
      {"other source long after", "a", "b", milliseconds(60000), true},
      {"other source, no frame recorded", "a", "b", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // An age of 1500 ms gives now - 1.5 s, later than now - 2 s, so the other source is refused.
    Clock::time_point last = c.lastFrameAge ? now - *c.lastFrameAge : Clock::time_point{};
    EXPECT_EQ(ValidateVideoSource(c.current, c.source, last, now, takeover), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace velnor::video
