// Costs of the central's value types and of one write through the runtime
// seam (with the simulated runtime answering at once).
#include <benchmark/benchmark.h>

#include "bluetooth/adapter.h"
#include "bluetooth/gatt.h"
#include "platform/winrt-sim/sim.h"

namespace velnor::bluetooth {
namespace {

void BM_ParseUUID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseUUID("0000FFF0-0000-1000-8000-00805F9B34FB"));
}
BENCHMARK(BM_ParseUUID);

void BM_UUIDString(benchmark::State& state) {
  const UUID u = New16BitUUID(0xFFF0);
  for (auto _ : state) benchmark::DoNotOptimize(u.String());
}
BENCHMARK(BM_UUIDString);

void BM_ParseMACAndString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseMAC("01:23:45:67:89:AB").first.String());
}
BENCHMARK(BM_ParseMACAndString);

// One write without response: data writer, buffer, operation, completion
// handler and the wait for it on a simulator thread.
void BM_WriteWithoutResponse(benchmark::State& state) {
  winrt_sim::Reset(R"({"latency_ms": 0, "peripherals": [{"address": "01:23:45:67:89:AB",
      "services": [{"uuid": "fff0", "characteristics": [{"uuid": "fff1", "properties": ["write_without_response"]}]}]}]})");
  Adapter adapter;
  adapter.Enable();
  Address address;
  address.Set("01:23:45:67:89:AB");
  auto [device, err] = adapter.Connect(address, ConnectionSettings{});
  auto [services, serr] = device->DiscoverServices({});
  auto [chars, cerr] = services[0].DiscoverCharacteristics({});
  const std::vector<uint8_t> payload = {0x01, 0x02, 0x03, 0x04, 0x05};
  for (auto _ : state) benchmark::DoNotOptimize(chars[0].WriteWithoutResponse(payload));
  state.SetItemsProcessed(state.iterations());
  chars.clear();
  services.clear();
  device->Disconnect();
  winrt_sim::Reset("");  // forget the air log
}
BENCHMARK(BM_WriteWithoutResponse)->UseRealTime();

}  // namespace
}  // namespace velnor::bluetooth

BENCHMARK_MAIN();
