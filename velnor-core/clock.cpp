/*
 * Provides the one shared Clock that reads the system's clocks and really sleeps.
 */
#include "velnor-core/clock.h"

#include <thread>

namespace velnor {

namespace {
class RealClock : public Clock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  wall_time_point WallNow() override { return std::chrono::system_clock::now(); }
  void SleepFor(duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& SystemClock() {
  // Made on first use, so it is ready even while other globals are being initialized.
  static RealClock clock;
  return clock;
}

}  // namespace velnor
