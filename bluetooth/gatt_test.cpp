#include "bluetooth/gatt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "bluetooth/adapter.h"
#include "bluetooth/errors.h"
#include "bluetooth/runtime/interface_id.h"
#include "bluetooth/sim_fixture.h"
#include "bluetooth/testing/discovered_device.h"

namespace velnor::bluetooth {
namespace {

using ::testing::ElementsAre;
using testing::kAddress;
using testing::OneFault;
using testing::SampleWorld;

UUID Short(uint16_t v) { return New16BitUUID(v); }

using testing::Texts;

class GattTest : public testing::SimTest, protected testing::DiscoveredDevice {
 protected:
  void TearDown() override {
    Release();
    SimTest::TearDown();
  }
  // Loads the world and connects the sample device in it.
  void ConnectIn(const std::string& world) {
    Release();
    Load(world);
    auto [d, err] = adapter.Connect(SampleAddress(), ConnectionSettings{});
    ASSERT_FALSE(err) << err.Text();
    device = d;
  }
  // Connects and discovers the first service's characteristics.
  void Discover(const std::string& world = SampleWorld()) {
    ASSERT_NO_FATAL_FAILURE(ConnectIn(world));
    ASSERT_NO_FATAL_FAILURE(DiscoverFirstService());
  }
};

TEST(WinRTUuidTest, GuidBecomesTheUUIDOfTheSameText) {
  for (const char* text : {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "0000fff0-0000-1000-8000-00805f9b34fb"}) {
    EXPECT_EQ(winRTUuidToUuid(runtime::GuidFromText(text)).String(), text);
  }
}

TEST_F(GattTest, DiscoversServicesAndCharacteristicsInPlatformOrder) {
  Discover();
  auto [all, err] = device->DiscoverServices({});
  ASSERT_FALSE(err);
  EXPECT_THAT(Texts(all), ElementsAre("0000fff0-0000-1000-8000-00805f9b34fb", "0000180a-0000-1000-8000-00805f9b34fb"));

  // Matching is by value: an upper-case filter text finds the service, and
  // order and repeats in the filter do not matter.
  auto [upper, perr] = ParseUUID("0000180A-0000-1000-8000-00805F9B34FB");
  ASSERT_FALSE(perr);
  auto [one, oerr] = device->DiscoverServices({upper, Short(0x1234), upper});
  ASSERT_FALSE(oerr);
  ASSERT_THAT(Texts(one), ElementsAre("0000180a-0000-1000-8000-00805f9b34fb"));
  EXPECT_TRUE(one[0].Is16Bit());

  EXPECT_THAT(Texts(characteristics),
              ElementsAre("0000fff1-0000-1000-8000-00805f9b34fb", "0000fff2-0000-1000-8000-00805f9b34fb",
                          "0000fff3-0000-1000-8000-00805f9b34fb", "0000fff4-0000-1000-8000-00805f9b34fb",
                          "0000fff5-0000-1000-8000-00805f9b34fb"));
  EXPECT_EQ(Char(0xFFF1).Properties(), kPropertyWrite | kPropertyWriteWithoutResponse);
  EXPECT_EQ(Char(0xFFF2).Properties(), kPropertyRead | kPropertyNotify | kPropertyIndicate);

  auto [filtered, ferr] = services[0].DiscoverCharacteristics({Short(0xFFF3), Short(0xFFF1)});
  ASSERT_FALSE(ferr);
  EXPECT_THAT(Texts(filtered),
              ElementsAre("0000fff1-0000-1000-8000-00805f9b34fb", "0000fff3-0000-1000-8000-00805f9b34fb"));
  // Every discovery goes to the device.
  EXPECT_EQ(winrt_sim::CallsStartingWith("BluetoothLEDevice.GetGattServicesWithCacheModeAsync.GetResults").size(), 3u);
}

TEST_F(GattTest, ServiceDiscoveryFailures) {
  struct Case {
    std::string faults;
    const char* error;
  };
  for (const Case& c : {
           Case{OneFault("BluetoothLEDevice.GetGattServicesWithCacheModeAsync", "fail"),
                "GetGattServicesWithCacheModeAsync failed (0x80004005)"},
           Case{OneFault("BluetoothLEDevice.GetGattServicesWithCacheModeAsync", "canceled"),
                "async operation failed with status 2"},
           Case{OneFault("BluetoothLEDevice.GetGattServicesWithCacheModeAsync.GetResults", "fail"),
                "BluetoothLEDevice.GetGattServicesWithCacheModeAsync.GetResults failed (0x80004005)"},
           Case{OneFault("BluetoothLEDevice.GetGattServicesWithCacheModeAsync", "status", 3),
                "could not retrieve device services, operation failed with code 3"},
           Case{OneFault("GattDeviceServicesResult.Status", "fail"), "GattDeviceServicesResult.Status failed (0x80004005)"},
           Case{OneFault("GattDeviceServicesResult.Services", "fail"),
                "GattDeviceServicesResult.Services failed (0x80004005)"},
           Case{OneFault("GattDeviceServicesResult.Services.Size", "fail"),
                "GattDeviceServicesResult.Services.Size failed (0x80004005)"},
           Case{R"([{"member": "GattDeviceServicesResult.Services.GetAt", "skip": 1}])",
                "GattDeviceServicesResult.Services.GetAt failed (0x80004005)"},
           // A failure on a service that the filter would drop still fails it all.
           Case{R"([{"member": "GattDeviceService.Uuid", "skip": 1}])", "GattDeviceService.Uuid failed (0x80004005)"},
       }) {
    SCOPED_TRACE(c.faults);
    ASSERT_NO_FATAL_FAILURE(ConnectIn(SampleWorld(c.faults)));
    auto [list, derr] = device->DiscoverServices({Short(0xFFF0)});
    EXPECT_EQ(derr.Text(), c.error);
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(GattTest, OutOfReach) {
  // The platform answers a write on a lost link either way; both must read as
  // a lost device to the device host, which tells them by identity.
  struct Case {
    const char* lost_link_writes;
    const char* write_error;
  };
  for (const Case& c : {Case{"error", "async operation failed with status 3"},
                        Case{"unreachable", "bluetooth: write failed"}}) {
    SCOPED_TRACE(c.lost_link_writes);
    Discover(SampleWorld("[]", std::string(R"("lost_link_writes": ")") + c.lost_link_writes + "\","));
    winrt_sim::LoseLink(kAddress);
    // Uncached discovery reaches for the device; the cache would still answer.
    auto [list, err] = device->DiscoverServices({});
    EXPECT_EQ(err.Text(), "could not retrieve device services, operation failed with code 1");
    // Characteristic discovery does not look at the status.
    auto [chars, cerr] = services[0].DiscoverCharacteristics({});
    EXPECT_FALSE(cerr);
    EXPECT_TRUE(chars.empty());
    // A read without a value fails at the reader.
    std::vector<uint8_t> buffer(2);
    EXPECT_EQ(Char(0xFFF2).Read(buffer).second.Text(), "invalid pointer (0x80004003)");
    auto [n, werr] = Char(0xFFF3).Write(std::vector<uint8_t>{1});
    EXPECT_EQ(werr.Text(), c.write_error);
    if (std::string(c.lost_link_writes) == "unreachable") {
      EXPECT_TRUE(werr.Is(ErrWriteFailed));
    }
    EXPECT_TRUE(werr == ErrWriteUnreachable || werr.Is(ErrAsyncOperationFailed));
    EXPECT_EQ(n, 0);
  }
}

TEST_F(GattTest, CharacteristicDiscoveryFailures) {
  struct Case {
    std::string faults;
    const char* error;  // empty: no error
    size_t count;
  };
  for (const Case& c : {
           Case{OneFault("GattDeviceService.GetCharacteristicsWithCacheModeAsync", "fail"),
                "GetCharacteristicsWithCacheModeAsync failed (0x80004005)", 0},
           Case{OneFault("GattDeviceService.GetCharacteristicsWithCacheModeAsync", "error"),
                "async operation failed with status 3", 0},
           Case{OneFault("GattDeviceService.GetCharacteristicsWithCacheModeAsync", "status", 3), "", 5},
           Case{OneFault("GattDeviceService.GetCharacteristicsWithCacheModeAsync", "null"), "", 0},
           Case{OneFault("GattCharacteristicsResult.Characteristics", "fail"),
                "GattCharacteristicsResult.Characteristics failed (0x80004005)", 0},
           Case{R"([{"member": "GattCharacteristic.Uuid", "characteristic": "fff4"}])",
                "GattCharacteristic.Uuid failed (0x80004005)", 0},
           Case{R"([{"member": "GattCharacteristic.CharacteristicProperties", "characteristic": "fff5"}])",
                "GattCharacteristic.CharacteristicProperties failed (0x80004005)", 0},
       }) {
    SCOPED_TRACE(c.faults);
    ASSERT_NO_FATAL_FAILURE(ConnectIn(SampleWorld(c.faults)));
    auto [s, serr] = device->DiscoverServices({Short(0xFFF0)});
    ASSERT_FALSE(serr);
    // The filter keeps only fff1, yet a failing read on another fails it all.
    auto [chars, cerr] = s[0].DiscoverCharacteristics(c.count == 5 ? std::vector<UUID>{} : std::vector{Short(0xFFF1)});
    EXPECT_EQ(cerr.Text(), c.error);
    EXPECT_EQ(chars.size(), c.count);
  }
}

TEST_F(GattTest, WritesChooseTheirKindByTheProperties) {
  Discover();
  const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
  struct Case {
    uint16_t characteristic;
    bool without_response;
    const char* error;
    int logged_with_response;  // -1: nothing on the air
  };
  for (const Case& c : {
           Case{0xFFF1, false, "", 1},
           Case{0xFFF1, true, "", 0},
           Case{0xFFF3, true, "", 1},  // falls back to a write with response
           Case{0xFFF3, false, "", 1},
           Case{0xFFF4, true, "bluetooth: write not supported", -1},
           Case{0xFFF4, false, "bluetooth: write not supported", -1},
       }) {
    SCOPED_TRACE(std::to_string(c.characteristic) + (c.without_response ? " without" : " with"));
    const size_t before = winrt_sim::AirLog().size();
    auto [n, err] = c.without_response ? Char(c.characteristic).WriteWithoutResponse(five)
                                       : Char(c.characteristic).Write(five);
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_EQ(n, *c.error ? 0 : 5);
    const auto log = winrt_sim::AirLog();
    if (c.logged_with_response < 0) {
      EXPECT_EQ(log.size(), before);
      continue;
    }
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().address, kAddress);
    EXPECT_EQ(log.back().service, "0000fff0-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(log.back().characteristic, Short(c.characteristic).String());
    EXPECT_EQ(log.back().bytes, five);
    EXPECT_EQ(log.back().with_response, c.logged_with_response == 1);
  }
  EXPECT_EQ(ErrWriteNotSupported.Text(), "bluetooth: write not supported");
}

TEST_F(GattTest, WriteFailures) {
  struct Case {
    const char* member;
    const char* effect;
    int status;
    const char* error;
  };
  for (const Case& c : {
           Case{"DataWriter.ActivateInstance", "fail", 0, "DataWriter.ActivateInstance failed (0x80004005)"},
           Case{"DataWriter.WriteBytes", "fail", 0, "DataWriter.WriteBytes failed (0x80004005)"},
           Case{"DataWriter.DetachBuffer", "fail", 0, "DataWriter.DetachBuffer failed (0x80004005)"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync", "fail", 0,
                "WriteValueWithOptionAsync failed (0x80004005)"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync", "canceled", 0, "async operation failed with status 2"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync", "status", 3, "bluetooth: write failed"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync", "lose_link", 0, "async operation failed with status 3"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync", "status", 1, "bluetooth: write failed"},
           Case{"GattCharacteristic.WriteValueWithOptionAsync.GetResults", "fail", 0,
                "GattCharacteristic.WriteValueWithOptionAsync.GetResults failed (0x80004005)"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.effect);
    Discover(SampleWorld(OneFault(c.member, c.effect, c.status)));
    for (bool without : {false, true}) {
      auto [n, err] = without ? Char(0xFFF1).WriteWithoutResponse(std::vector<uint8_t>{9, 9})
                              : Char(0xFFF1).Write(std::vector<uint8_t>{9, 9});
      EXPECT_EQ(err.Text(), c.error);
      EXPECT_EQ(n, 0);
    }
    // Only a failure to take the result comes after the write went out.
    EXPECT_EQ(winrt_sim::AirLog().empty(), std::string(c.member).find("GetResults") == std::string::npos);
  }
}

// The device host tells a lost link by these identities, not by the texts.
TEST_F(GattTest, WriteFailuresOfALostLinkCarryTheirIdentity) {
  struct Case {
    const char* effect;
    int status;
    bool unreachable;
    bool async_failed;
  };
  for (const Case& c : {Case{"status", 1, true, false}, Case{"status", 3, false, false},
                        Case{"canceled", 0, false, true}, Case{"error", 0, false, true}}) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.status));
    Discover(SampleWorld(OneFault("GattCharacteristic.WriteValueWithOptionAsync", c.effect, c.status)));
    auto [n, err] = Char(0xFFF1).Write(std::vector<uint8_t>{1});
    EXPECT_EQ(err == ErrWriteUnreachable, c.unreachable);
    EXPECT_EQ(err.Is(ErrAsyncOperationFailed), c.async_failed);
    if (c.unreachable) {
      EXPECT_TRUE(err.Is(ErrWriteFailed));
    }
  }
}

TEST_F(GattTest, AnEmptyWriteWritesAnEmptyValue) {
  Discover();
  auto [n, err] = Char(0xFFF1).WriteWithoutResponse({});
  EXPECT_FALSE(err);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(winrt_sim::AirLog().size(), 1u);
  EXPECT_TRUE(winrt_sim::AirLog()[0].bytes.empty());
}

TEST_F(GattTest, ReadCopiesWhatFitsAndCountsTheWholeValue) {
  Discover();
  const std::vector<uint8_t> value = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

  std::vector<uint8_t> small(4, 0xEE);
  auto [n4, e4] = Char(0xFFF2).Read(small);
  EXPECT_FALSE(e4);
  EXPECT_EQ(n4, 10);
  EXPECT_EQ(small, std::vector<uint8_t>(value.begin(), value.begin() + 4));

  std::vector<uint8_t> large(20, 0xEE);
  auto [n20, e20] = Char(0xFFF2).Read(large);
  EXPECT_FALSE(e20);
  EXPECT_EQ(n20, 10);
  EXPECT_EQ(std::vector<uint8_t>(large.begin(), large.begin() + 10), value);
  EXPECT_EQ(large[10], 0xEE);

  std::vector<uint8_t> untouched(3, 0xEE);
  auto [n0, e0] = Char(0xFFF4).Read(untouched);  // an empty value
  EXPECT_FALSE(e0);
  EXPECT_EQ(n0, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(3, 0xEE));

  auto [nn, en] = Char(0xFFF1).Read(untouched);
  EXPECT_EQ(en, ErrReadNotSupported);
  EXPECT_EQ(nn, 0);

  // A written value reads back.
  ASSERT_FALSE(Char(0xFFF1).Write(std::vector<uint8_t>{7, 8}).second);
  EXPECT_EQ(winrt_sim::Value(kAddress, "fff1"), (std::vector<uint8_t>{7, 8}));
}

TEST_F(GattTest, ReadFailures) {
  struct Case {
    const char* member;
    const char* effect;
    const char* error;
  };
  for (const Case& c : {
           Case{"GattCharacteristic.ReadValueWithCacheModeAsync", "fail",
                "ReadValueWithCacheModeAsync failed (0x80004005)"},
           Case{"GattCharacteristic.ReadValueWithCacheModeAsync", "error", "async operation failed with status 3"},
           // A result without a value fails at the data reader.
           Case{"GattCharacteristic.ReadValueWithCacheModeAsync", "null", "invalid pointer (0x80004003)"},
           Case{"GattReadResult.Value", "fail", "GattReadResult.Value failed (0x80004005)"},
           Case{"DataReader.GetActivationFactory", "fail", "DataReader.GetActivationFactory failed (0x80004005)"},
           Case{"DataReader.FromBuffer", "fail", "DataReader.FromBuffer failed (0x80004005)"},
           Case{"Buffer.Length", "fail", "Buffer.Length failed (0x80004005)"},
           Case{"DataReader.ReadBytes", "fail", "DataReader.ReadBytes failed (0x80004005)"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.effect);
    Discover(SampleWorld(OneFault(c.member, c.effect)));
    std::vector<uint8_t> buffer(4, 0xEE);
    auto [n, err] = Char(0xFFF2).Read(buffer);
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xEE));
  }
}

// Values reach the callback on runtime threads.
using Received = testing::Collector<std::vector<uint8_t>>;

TEST_F(GattTest, NotificationsReachTheCallback) {
  Discover();
  auto received = std::make_shared<Received>();
  ASSERT_FALSE(Char(0xFFF2).EnableNotifications([received](std::vector<uint8_t> v) { received->Add(std::move(v)); }));
  winrt_sim::Notify(kAddress, "fff2", {1, 2, 3});
  winrt_sim::Notify(kAddress, "fff2", {});
  ASSERT_TRUE(received->WaitFor(2));
  std::lock_guard lock(received->mu);
  EXPECT_THAT(received->items, ::testing::UnorderedElementsAre(std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}));
}

TEST_F(GattTest, EnableNotificationsChoosesNotifyOverIndicate) {
  // The simulated peripheral refuses a descriptor value that its properties
  // do not allow, so success shows the right choice.
  struct Case {
    uint16_t characteristic;
    const char* error;
    int subscribed;  // 1 notifications, 2 indications
  };
  for (const Case& c : {Case{0xFFF2, "", 1}, Case{0xFFF5, "", 2},
                        Case{0xFFF1, "bluetooth: notify/indicate not supported", 0}}) {
    SCOPED_TRACE(c.characteristic);
    Discover();
    EXPECT_EQ(Char(c.characteristic).EnableNotifications([](std::vector<uint8_t>) {}).Text(), c.error);
    // With both bits, notifications: the peripheral records which kind.
    EXPECT_EQ(winrt_sim::Subscription(kAddress, Short(c.characteristic).String()), c.subscribed);
  }
}

TEST_F(GattTest, EnableNotificationsFailures) {
  struct Case {
    const char* member;
    const char* effect;
    int status;
    const char* error;
  };
  for (const Case& c : {
           Case{"GattCharacteristic.add_ValueChanged", "fail", 0, "GattCharacteristic.add_ValueChanged failed (0x80004005)"},
           Case{"GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync", "fail", 0,
                "WriteClientCharacteristicConfigurationDescriptorAsync failed (0x80004005)"},
           Case{"GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync", "canceled", 0,
                "async operation failed with status 2"},
           Case{"GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync", "status", 3,
                "bluetooth: enable notifications failed"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.effect);
    Discover(SampleWorld(OneFault(c.member, c.effect, c.status)));
    EXPECT_EQ(Char(0xFFF2).EnableNotifications([](std::vector<uint8_t>) {}).Text(), c.error);
  }
}

TEST_F(GattTest, DroppedNotificationsAndLateOnes) {
  Discover(SampleWorld(R"([{"member": "GattValueChangedEventArgs.CharacteristicValue", "count": 1}])"));
  auto received = std::make_shared<Received>();
  ASSERT_FALSE(Char(0xFFF2).EnableNotifications([received](std::vector<uint8_t> v) { received->Add(std::move(v)); }));
  winrt_sim::Notify(kAddress, "fff2", {1});  // its read fails: dropped silently
  ASSERT_TRUE(winrt_sim::Quiesce());
  winrt_sim::Notify(kAddress, "fff2", {2});
  ASSERT_TRUE(received->WaitFor(1));
  {
    std::lock_guard lock(received->mu);
    EXPECT_THAT(received->items, ElementsAre(std::vector<uint8_t>{2}));
  }
  // Once the characteristic is gone, a value reaches no one.
  ASSERT_TRUE(winrt_sim::Quiesce());
  characteristics.clear();
  winrt_sim::Notify(kAddress, "fff2", {3});
  ASSERT_TRUE(winrt_sim::Quiesce());
  std::lock_guard lock(received->mu);
  EXPECT_EQ(received->items.size(), 1u);
}

TEST_F(GattTest, MtuAndLifetimes) {
  Discover();
  auto [mtu, err] = Char(0xFFF1).GetMTU();
  EXPECT_FALSE(err);
  EXPECT_EQ(mtu, 185);

  // A characteristic keeps its service and device alive by itself.
  DeviceCharacteristic kept = Char(0xFFF3);
  std::weak_ptr<Device> weak = device;
  services.clear();
  characteristics.clear();
  device.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(kept.Write(std::vector<uint8_t>{1}).first, 1);

  ASSERT_FALSE(weak.lock()->Disconnect());
  auto [after, aerr] = kept.GetMTU();
  EXPECT_EQ(aerr.Text(), "the object has been closed (0x80000013)");
  // The platform objects stay valid; the write ends as the platform reports.
  auto [n, werr] = kept.Write(std::vector<uint8_t>{1});
  EXPECT_EQ(werr.Text(), "async operation failed with status 3");
  EXPECT_EQ(n, 0);
}

TEST_F(GattTest, WritesFromManyTasksAtOnce) {
  Discover();
  std::vector<std::future<Result<int>>> writes;
  for (int i = 0; i < 16; ++i) {
    writes.push_back(std::async(std::launch::async, [this, i] {
      const uint16_t target = i % 2 ? 0xFFF1 : 0xFFF3;
      return Char(target).WriteWithoutResponse(std::vector<uint8_t>{static_cast<uint8_t>(i)});
    }));
  }
  for (auto& w : writes) EXPECT_EQ(w.get().first, 1);
  EXPECT_EQ(winrt_sim::AirLog().size(), 16u);
}

}  // namespace
}  // namespace velnor::bluetooth
