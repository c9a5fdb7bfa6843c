#include "velnor-native-bt/scan_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/winrt-sim/sim.h"
#include "velnor-core/testing/recording_logger.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

std::string World(int stop_latency_ms, const std::string& faults = "[]") {
  return R"({"latency_ms": 1, "advertisement_interval_ms": 5, "stop_latency_ms": )" +
         std::to_string(stop_latency_ms) + R"(,
    "peripherals": [{"address": "01:23:45:67:89:AB", "local_name": "Some-Device"}],
    "faults": )" + faults + "}";
}

class ScanControlTest : public ::testing::Test {
 protected:
  void Load(const std::string& world) {
    ASSERT_FALSE(winrt_sim::Reset(world));
    control = std::make_unique<ScanControl>(log, lock, &adapter,
                                            ScanControl::Hooks{[this](const bluetooth::ScanResult&) { ++seen; },
                                                               [this] { return satisfied.load(); },
                                                               [this](bluetooth::Adapter&) { ++enabled; }});
  }
  void TearDown() override {
    control.reset();
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0) << "runtime objects leaked";
  }
  // Advertisements keep arriving (a watcher runs) within a while.
  bool Scanning() {
    const int before = seen;
    for (int i = 0; i < 200; ++i) {
      if (seen > before + 2) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  size_t Lines(const std::string& text) {
    size_t n = 0;
    for (const auto& l : log.Lines()) n += l == text;
    return n;
  }

  testing::RecordingLogger log;
  std::mutex lock;
  bluetooth::Adapter adapter;
  std::atomic<int> seen{0};
  std::atomic<int> enabled{0};
  std::atomic<bool> satisfied{true};
  std::unique_ptr<ScanControl> control;
};

TEST_F(ScanControlTest, AStopRightAfterTheStartStopsTheWatcher) {
  Load(World(0));
  for (int i = 0; i < 20; ++i) {
    control->BeginDiscovery(true);
    control->CancelDiscovery(true);
    EXPECT_FALSE(control->ScanInProgress());
    ASSERT_TRUE(winrt_sim::Quiesce());
    const int settled = seen;
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(seen, settled) << "a watcher nobody can stop, round " << i;
  }
  EXPECT_EQ(Lines("Scan Stopped"), 20u);
  EXPECT_EQ(enabled, 1) << "the adapter is enabled once";
}

TEST_F(ScanControlTest, ADiscoverWhileTheOldWatcherStopsWaitsForItAndKeepsItsFlags) {
  Load(World(150));
  control->BeginDiscovery(true);
  ASSERT_TRUE(Scanning());
  control->CancelDiscovery(true);
  control->BeginDiscovery(true);  // the old watcher is still stopping
  EXPECT_TRUE(control->ScanInProgress());
  EXPECT_TRUE(control->ScanInProgressClientInitiated());
  ASSERT_TRUE(Scanning());
  std::this_thread::sleep_for(300ms);  // the old scan task has ended by now
  EXPECT_TRUE(control->ScanInProgress()) << "the old scan cleared the new scan's flag";
  for (const auto& l : log.Lines()) EXPECT_EQ(l.find("already in progress"), std::string::npos) << l;
  control->CancelDiscovery(true);
}

TEST_F(ScanControlTest, InternalStopsSpareClientScansAndWantedDevices) {
  Load(World(0));
  control->CancelDiscovery(false);
  control->CancelDiscovery(true);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Scan not running. Ignoring request."})
      << "an internal stop without a scan logs nothing";

  control->BeginDiscovery(true);
  control->BeginDiscovery(false);
  EXPECT_EQ(Lines("Scan already in-progress. Ignoring request."), 1u);
  control->CancelDiscovery(false);
  EXPECT_TRUE(control->ScanInProgress()) << "an internal stop never ends a client scan";
  EXPECT_TRUE(control->ScanInProgressClientInitiated());
  control->CancelDiscovery(true);
  EXPECT_FALSE(control->ScanInProgress());
  ASSERT_TRUE(winrt_sim::Quiesce());

  control->BeginDiscovery(false);
  EXPECT_FALSE(control->ScanInProgressClientInitiated());
  control->BeginDiscovery(true);
  EXPECT_FALSE(control->ScanInProgressClientInitiated()) << "a discover meeting an internal scan changes nothing";
  satisfied = false;
  control->CancelDiscovery(false);
  EXPECT_TRUE(control->ScanInProgress()) << "a device is still looked for";
  satisfied = true;
  control->CancelDiscovery(false);
  EXPECT_FALSE(control->ScanInProgress());
}

TEST_F(ScanControlTest, AnAdapterThatCannotBeEnabledIsTriedAgain) {
  Load(World(0, R"([{"member": "RoInitialize", "effect": "fail", "count": 1}])"));
  control->BeginDiscovery(true);
  EXPECT_FALSE(control->ScanInProgress());
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Scan starting...");
  EXPECT_EQ(lines[1], "BLE Adapter: Disabled");
  EXPECT_EQ(lines[2].rfind("Error: ", 0), 0u) << lines[2];
  control->BeginDiscovery(true);
  EXPECT_TRUE(control->ScanInProgress());
  EXPECT_TRUE(Scanning());
  control->CancelDiscovery(true);
}

TEST_F(ScanControlTest, AWatcherThatFailsToStartLeavesNoScanBehind) {
  Load(World(0, R"([{"member": "BluetoothLEAdvertisementWatcher.Start", "effect": "fail", "count": 1}])"));
  control->BeginDiscovery(true);
  EXPECT_FALSE(control->ScanInProgress());
  EXPECT_EQ(log.Lines().back().rfind("Error: ", 0), 0u) << log.Lines().back();
  control->BeginDiscovery(true);
  EXPECT_TRUE(control->ScanInProgress());
  control->CancelDiscovery(true);
}

TEST_F(ScanControlTest, NoAdapterIsFatal) {
  ASSERT_FALSE(winrt_sim::Reset(World(0)));
  ScanControl none(log, lock, nullptr, {});
  none.BeginDiscovery(true);
  EXPECT_EQ(log.Fatal(), std::vector<std::string>{"Panic: BLE Adapter Not Set. GetAdapter() called too early"});
}

}  // namespace
}  // namespace velnor::bt
