#include "velnor-core/clock.h"

#include <thread>

namespace velnor {

namespace {
class WallClock : public Clock {
 public:
  time_point Now() override { return std::chrono::system_clock::now(); }
  void SleepFor(duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& SystemClock() {
  static WallClock clock;
  return clock;
}

}  // namespace velnor
