// What recognising one advertisement costs against the built-in drivers, and
// what loading them costs at start-up.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/drivers/quiet_logger.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/driver_registry.h"

namespace {

using namespace velnor::bt;

velnor::bench::QuietLogger logger;
const DriverRegistry& Registry() {
  static auto registry = NewDriverRegistry(logger);
  return *registry;
}

void BM_LoadReleaseDrivers(benchmark::State& state) {
  for (auto _ : state) {
    DriverRegistry registry(logger);
    registry.LoadReleaseDrivers();
    benchmark::DoNotOptimize(registry.Entries().size());
  }
}
BENCHMARK(BM_LoadReleaseDrivers)->Unit(benchmark::kMillisecond);

void BM_MatchLocalName(benchmark::State& state, const char* name) {
  const auto& registry = Registry();
  for (auto _ : state) benchmark::DoNotOptimize(registry.MatchLocalName(name));
}
BENCHMARK_CAPTURE(BM_MatchLocalName, known, "LVS-Lush");
BENCHMARK_CAPTURE(BM_MatchLocalName, unknown, "Headphones WH-1000");

void BM_MatchManufacturerData(benchmark::State& state) {
  const auto& registry = Registry();
  velnor::bluetooth::ManufacturerDataMap data = {{0x005D, {0x00, 0x00, 0x27, 0xBF}}};
  for (auto _ : state) benchmark::DoNotOptimize(registry.MatchManufacturerData(data));
}
BENCHMARK(BM_MatchManufacturerData);

// An advertisement of an unsupported device with manufacturer data: the most
// common case while scanning, and one without a cache save.
void BM_ProcessScanResultUnsupported(benchmark::State& state) {
  DeviceDriverLookup lookup(Registry(), logger, nullptr);
  velnor::bluetooth::ScanResult result;
  result.Address.Set("AA:BB:CC:DD:EE:FF");
  result.AdvertisementPayload = std::make_shared<velnor::bluetooth::advertisementFields>(
      velnor::bluetooth::AdvertisementFields{"Headphones WH-1000", {}, {{0x004C, {0x10, 0x05, 0x01, 0x18}}}});
  for (auto _ : state) benchmark::DoNotOptimize(lookup.ProcessScanResult(result));
}
BENCHMARK(BM_ProcessScanResultUnsupported);

// A supported device: the name cache is saved, through its atomic replace, on
// every advertisement.
void BM_ProcessScanResultSupportedWithCache(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "velnor-bench-name-cache";
  std::filesystem::create_directories(dir);
  auto cache = OpenDeviceNameCache(logger, (dir / "device_name_cache").string());
  DeviceDriverLookup lookup(Registry(), logger, cache);
  velnor::bluetooth::ScanResult result;
  result.Address.Set("AA:BB:CC:DD:EE:FF");
  result.AdvertisementPayload = std::make_shared<velnor::bluetooth::advertisementFields>(
      velnor::bluetooth::AdvertisementFields{"LVS-Lush", {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(lookup.ProcessScanResult(result));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProcessScanResultSupportedWithCache)->Unit(benchmark::kMicrosecond);

}  // namespace
