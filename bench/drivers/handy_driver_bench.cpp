// What the Handy's messages cost: one linear command, and a whole driver
// built for a connection (its eleven chains expanded into messages).
#include <benchmark/benchmark.h>

#include "bench/drivers/quiet_logger.h"
#include "handyplug/handyplug.h"
#include "velnor-native-bt/driver_registry.h"
#include "velnor-native-bt/handy_driver.h"
#include "velnor-native-bt/testing/manual_timers.h"

namespace {

using namespace velnor::bt;

velnor::bench::QuietLogger logger;

void BM_GetHandyLinearCommand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velnor::handyplug::GetHandyLinearCommand(300, 0.6));
}
BENCHMARK(BM_GetHandyLinearCommand);

void BM_NewHandyDriver(benchmark::State& state) {
  static auto registry = NewDriverRegistry(logger);
  const DriverEntry& entry = *registry->Find("thehandy");
  testing::ManualTimers timers;  // the first retry is armed and never fires
  DriverEnvironment environment{&velnor::SystemClock(), &timers};
  for (auto _ : state) {
    auto driver = NewHandyDriver(logger, entry, nullptr, environment);
    benchmark::DoNotOptimize(driver.get());
    driver->Close();
  }
}
BENCHMARK(BM_NewHandyDriver)->Unit(benchmark::kMicrosecond);

}  // namespace
