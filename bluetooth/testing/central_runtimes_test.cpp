// The central's behaviour that does not depend on the runtime backend, on
// each backend in turn: the simulator and bluetoothd (its fake, on a bus of
// the test's own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bluetooth/adapter.h"
#include "bluetooth/errors.h"
#include "bluetooth/gatt.h"
#include "bluetooth/sim_fixture.h"
#include "bluetooth/testing/discovered_device.h"
#include "bluetooth/testing/peripheral_world.h"

namespace velnor::bluetooth::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kRefuses = "01:23:45:67:89:AC";

std::vector<PeripheralSpec> SamplePeripherals() {
  PeripheralSpec p;
  p.address = kAddress;
  p.name = "LVS-Test";
  p.rssi = -55;
  p.manufacturer_data = {{0xFFF0, {1, 2}}};
  p.services = {
      {"fff0",
       {{"fff1", {"write", "write_without_response"}, {}},
        {"fff2", {"read", "notify", "indicate"}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
        {"fff3", {"write"}, {}},
        {"fff4", {"read"}, {}}}},
      {"180a", {}}};
  PeripheralSpec refuses = p;
  refuses.address = kRefuses;
  refuses.name = "LVS-Refuses";
  refuses.refuses_pairing = true;
  return {p, refuses};
}

Address AddressOf(const std::string& text) {
  Address a;
  a.Set(text);
  return a;
}

class CentralOnRuntimes : public ::testing::TestWithParam<std::string>, protected DiscoveredDevice {
 protected:
  void SetUp() override {
    world = GetParam() == "simulator" ? NewSimulatedWorld() : NewFakeBluezWorld();
    world->Load(SamplePeripherals());
    ASSERT_FALSE(adapter.Enable());
  }
  void TearDown() override {
    Release();
    ASSERT_TRUE(world->Quiesce());
    EXPECT_EQ(runtime::Object::Live(), 0) << "runtime objects leaked";
    world.reset();
  }

  void Connect(const std::string& address = kAddress, bool pair = false) {
    auto [d, err] = adapter.Connect(AddressOf(address), ConnectionSettings{0, 0, 0, pair});
    ASSERT_FALSE(err) << err.Text();
    device = d;
  }
  void Discover() {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(DiscoverFirstService());
  }

  std::unique_ptr<PeripheralWorld> world;
  Adapter adapter;
};

TEST_P(CentralOnRuntimes, ScanReportsEachAdvertisementUntilStopped) {
  Collector<ScanResult> results;
  auto scan = std::async(std::launch::async, [&] {
    return adapter.Scan([&](Adapter&, const ScanResult& r) {
      if (r.Address.String() == kAddress) results.Add(r);
    });
  });
  ASSERT_TRUE(results.WaitFor(3)) << "advertisements keep arriving while the scan runs";
  ASSERT_FALSE(adapter.StopScan());
  EXPECT_FALSE(scan.get());
  EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);

  std::lock_guard lock(results.mu);
  const ScanResult& first = results.items.front();
  EXPECT_EQ(first.RSSI, -55);
  EXPECT_EQ(first.AdvertisementPayload->LocalName(), "LVS-Test");
  EXPECT_EQ(first.AdvertisementPayload->ManufacturerData(), (ManufacturerDataMap{{0xFFF0, {1, 2}}}));
}

TEST_P(CentralOnRuntimes, ConnectsOnlyDevicesThePlatformKnows) {
  auto [missing, err] = adapter.Connect(AddressOf("0A:0B:0C:0D:0E:0F"), ConnectionSettings{});
  EXPECT_EQ(err.Text(), "device with the given address was not found");
  EXPECT_EQ(missing, nullptr);

  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_FALSE(device->Disconnect());
  EXPECT_FALSE(device->Disconnect()) << "a second disconnect does nothing";
}

TEST_P(CentralOnRuntimes, AutoPairingLeavesARefusingDeviceConnectedAndUnpaired) {
  struct Case {
    const char* address;
    bool paired;
  };
  for (const Case& c : {Case{kAddress, true}, Case{kRefuses, false}}) {
    SCOPED_TRACE(c.address);
    ASSERT_NO_FATAL_FAILURE(Connect(c.address, /*pair=*/true));
    EXPECT_EQ(world->Paired(c.address), c.paired);
    EXPECT_TRUE(device->hasPairingHandler());
    EXPECT_FALSE(device->Disconnect());
    device.reset();
  }
}

TEST_P(CentralOnRuntimes, DiscoversServicesAndCharacteristicsWithTheirPropertyBits) {
  ASSERT_NO_FATAL_FAILURE(Discover());
  auto [all, err] = device->DiscoverServices({});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_THAT(Texts(all), ElementsAre("0000fff0-0000-1000-8000-00805f9b34fb", "0000180a-0000-1000-8000-00805f9b34fb"));
  EXPECT_THAT(Texts(characteristics),
              ElementsAre("0000fff1-0000-1000-8000-00805f9b34fb", "0000fff2-0000-1000-8000-00805f9b34fb",
                          "0000fff3-0000-1000-8000-00805f9b34fb", "0000fff4-0000-1000-8000-00805f9b34fb"));
  EXPECT_EQ(Char(0xFFF1).Properties(), kPropertyWrite | kPropertyWriteWithoutResponse);
  EXPECT_EQ(Char(0xFFF2).Properties(), kPropertyRead | kPropertyNotify | kPropertyIndicate);
  EXPECT_EQ(Char(0xFFF3).Properties(), kPropertyWrite);
  EXPECT_EQ(Char(0xFFF4).Properties(), kPropertyRead);
}

TEST_P(CentralOnRuntimes, ReadsGiveTheFullLength) {
  ASSERT_NO_FATAL_FAILURE(Discover());
  std::vector<uint8_t> small(4);
  auto [count, err] = Char(0xFFF2).Read(small);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(count, 10);
  EXPECT_EQ(small, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33}));

  std::vector<uint8_t> untouched{7};
  auto [empty, empty_err] = Char(0xFFF4).Read(untouched);
  EXPECT_FALSE(empty_err) << empty_err.Text();
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>{7});
}

TEST_P(CentralOnRuntimes, WritesReachTheDeviceWithTheirKind) {
  ASSERT_NO_FATAL_FAILURE(Discover());
  struct Case {
    uint16_t characteristic;
    bool without_response;
    bool arrives_with_response;
  };
  const std::vector<uint8_t> bytes{0x0a, 0x0b, 0x0c};
  for (const Case& c : {Case{0xFFF1, false, true}, Case{0xFFF1, true, false},
                        // Without the bit for it, a write without response is one with.
                        Case{0xFFF3, true, true}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.characteristic << " " << c.without_response);
    const size_t before = world->Writes(kAddress).size();
    auto [count, err] = c.without_response ? Char(c.characteristic).WriteWithoutResponse(bytes)
                                           : Char(c.characteristic).Write(bytes);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(world->Quiesce());
    auto writes = world->Writes(kAddress);
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back().characteristic, FullUuid(c.characteristic == 0xFFF1 ? "fff1" : "fff3"));
    EXPECT_EQ(writes.back().bytes, bytes);
    EXPECT_EQ(writes.back().with_response, c.arrives_with_response);
  }
  auto [none, err] = Char(0xFFF2).Write(bytes);
  EXPECT_EQ(err, ErrWriteNotSupported);
  EXPECT_EQ(none, 0);
}

TEST_P(CentralOnRuntimes, NotificationsReachTheCallback) {
  ASSERT_NO_FATAL_FAILURE(Discover());
  Collector<std::vector<uint8_t>> values;
  ASSERT_FALSE(Char(0xFFF2).EnableNotifications([&](std::vector<uint8_t> v) { values.Add(std::move(v)); }));
  world->Notify(kAddress, "fff2", {1, 2, 3});
  ASSERT_TRUE(values.WaitFor(1));
  std::lock_guard lock(values.mu);
  EXPECT_EQ(values.items.front(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Char(0xFFF1).EnableNotifications([](std::vector<uint8_t>) {}), ErrNotifyNotSupported);
}

TEST_P(CentralOnRuntimes, ALostLinkFailsWritesAndDiscoveryAsConnectionErrors) {
  ASSERT_NO_FATAL_FAILURE(Discover());
  world->LoseLink(kAddress);
  auto [count, err] = Char(0xFFF1).Write(std::vector<uint8_t>{1});
  EXPECT_THAT(err.Text(), HasSubstr("async operation failed"));
  EXPECT_EQ(count, 0);
  auto [list, derr] = device->DiscoverServices({});
  EXPECT_EQ(derr.Text(), "could not retrieve device services, operation failed with code 1");
  EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Runtimes, CentralOnRuntimes, ::testing::Values("simulator", "bluez"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velnor::bluetooth::testing
