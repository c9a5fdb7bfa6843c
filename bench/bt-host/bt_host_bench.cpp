// The Bluetooth host's two hot roads: a speed request to the first write on
// the (simulated) air, and the handling of one advertisement.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "nativemessaging/stream.h"
#include "platform/winrt-sim/sim.h"
#include "velnor-core/folders.h"
#include "velnor-core/testing/temp_dir.h"
#include "velnor-native-bt/bt_host_service.h"
#include "velnor-native-bt/host_device_factory.h"
#include "velnor-native-bt/testing/manual_timers.h"
#include "velnor-native-bt/testing/quiet_host_service.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;
namespace nm = nativemessaging;

// Frames written nowhere: a sink that keeps nothing.
class NullWriter : public nm::Writer {
 public:
  Result<size_t> Write(const uint8_t*, size_t n) override { return {n, Error()}; }
};

struct Host {
  explicit Host(BTHostOptions b = {}) {
    SetApplicationRootDir(root.Path());
    service = host::NewNativeMessagingHostService("bench_bt_host", false, false,
                                                  testing::QuietHostServiceOptions(input, output));
    if (!b.makeDevice) b.makeDevice = MakeHostDevice;
    bt = std::make_unique<BTNativeMessagingHostService>(*service, &adapter, b);
  }
  ~Host() {
    bt.reset();
    service.reset();
    SetApplicationRootDir("");
  }
  velnor::testing::TempDir root;
  nm::MemoryReader input{""};
  NullWriter output;
  bluetooth::Adapter adapter;
  std::unique_ptr<host::NativeMessagingHostService> service;
  std::unique_ptr<BTNativeMessagingHostService> bt;
};

BTServiceMessage SpeedMessage(int64_t speed, const std::string& address) {
  BTServiceMessage m;
  m.Action = "BT_SEND_SPEED";
  m.Data = {{"Speed", speed}, {"DeviceAddress", address}};
  return m;
}

// From routing a "BT_SEND_SPEED" frame to its first write on the air, with
// the device's update limit let pass between requests.
void BM_SpeedRequestToFirstWrite(benchmark::State& state) {
  winrt_sim::Reset(R"({"latency_ms": 0, "advertisement_interval_ms": 20, "peripherals": [
      {"address": "C0:FF:EE:00:00:01", "local_name": "KEON-01",
       "services": [{"uuid": "1900", "characteristics": [{"uuid": "1902", "properties": ["write_without_response"]}]}]}]})");
  Host h;
  h.bt->CreatePackageValues(nullptr);
  h.adapter.Enable();
  h.bt->BeginDiscovery(true);
  h.bt->ConnectDevice("C0:FF:EE:00:00:01");
  while (winrt_sim::AirLog().empty()) std::this_thread::sleep_for(1ms);  // connected: speed 0 written
  std::vector<double> micros;
  int64_t speed = 2;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(300ms);  // past the update limit
    const size_t before = winrt_sim::AirLog().size();
    speed = speed == 2 ? 3 : 2;
    auto message = SpeedMessage(speed, "C0:FF:EE:00:00:01");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    h.bt->Route(message);
    while (winrt_sim::AirLog().size() <= before) std::this_thread::yield();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  h.bt->CancelDiscovery(true);
}
BENCHMARK(BM_SpeedRequestToFirstWrite)->Iterations(40)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One advertisement of each of fifty supported devices.
std::vector<bluetooth::ScanResult> FiftyAdvertisements() {
  std::vector<bluetooth::ScanResult> adverts;
  for (int d = 0; d < 50; ++d) {
    bluetooth::ScanResult r;
    char address[18];
    std::snprintf(address, sizeof address, "C0:FF:EE:00:01:%02X", d);
    r.Address.Set(address);
    r.AdvertisementPayload = std::make_shared<bluetooth::advertisementFields>(
        bluetooth::AdvertisementFields{"KEON-" + std::to_string(d), {}, {}});
    adverts.push_back(r);
  }
  return adverts;
}

// A host on a clock and timers that move only when told.
struct TimedHost {
  TimedHost() : host([this] {
    BTHostOptions b;
    b.clock = &clock;
    b.timers = &timers;
    return b;
  }()) {}
  ManualClock clock;
  testing::ManualTimers timers;
  Host host;
};

// One advertisement of a supported device: matching, name cache, log line,
// registry, expiry and the "BT_DISCOVER" frame. Arg 1: with the name cache
// on its file (every advertisement saves it unless the bytes are unchanged).
void BM_DeviceDiscovered(benchmark::State& state) {
  winrt_sim::Reset();
  TimedHost t;
  Host& h = t.host;
  std::shared_ptr<DeviceNameCache> cache;
  if (state.range(0)) cache = OpenDeviceNameCache(*h.service, h.root.Join("device_name_cache"));
  h.bt->CreatePackageValues(cache);
  const auto adverts = FiftyAdvertisements();
  size_t i = 0;
  for (auto _ : state) {
    h.bt->DeviceDiscovered(adverts[i++ % adverts.size()]);
    if (i % 2000 == 0) h.service->FlushLogMsgChannel();  // keep the log queue from filling
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
}
BENCHMARK(BM_DeviceDiscovered)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Fifty devices advertising ten times a second for ten simulated minutes:
// what the expiries and the registry hold at the end.
void BM_TenMinutesOfFiftyDevices(benchmark::State& state) {
  for (auto _ : state) {
    winrt_sim::Reset();
    TimedHost t;
    Host& h = t.host;
    h.bt->CreatePackageValues(nullptr);
    const auto adverts = FiftyAdvertisements();
    for (int tick = 0; tick < 6000; ++tick) {
      t.clock.Advance(100ms);
      t.timers.Advance(100ms);
      for (const auto& a : adverts) h.bt->DeviceDiscovered(a);
      if (tick % 40 == 0) h.service->FlushLogMsgChannel();
    }
    state.counters["registry_entries"] = static_cast<double>(h.bt->Registry().Size());
    state.counters["pending_timers"] = static_cast<double>(t.timers.Pending());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_kb"] = static_cast<double>(usage.ru_maxrss);
  }
}
BENCHMARK(BM_TenMinutesOfFiftyDevices)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velnor::bt

BENCHMARK_MAIN();
