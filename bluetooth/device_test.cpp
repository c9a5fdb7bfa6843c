#include "bluetooth/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "bluetooth/adapter.h"
#include "bluetooth/gatt.h"
#include "bluetooth/sim_fixture.h"

namespace velnor::bluetooth {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kAddress;
using testing::OneFault;
using testing::SampleWorld;

class ConnectTest : public testing::SimTest {
 protected:
  std::vector<std::string> ConnectionCalls() {
    std::vector<std::string> out;
    for (auto& c : winrt_sim::Calls()) {
      if (c.rfind("BluetoothLEDevice.", 0) == 0 || c.rfind("GattSession.", 0) == 0) out.push_back(c);
    }
    return out;
  }
};

TEST_F(ConnectTest, ConnectsWithAKeptAliveSessionAndDisconnectsOnce) {
  auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{});
  ASSERT_FALSE(err) << err.Text();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 1);
  EXPECT_FALSE(device->hasPairingHandler());
  EXPECT_THAT(ConnectionCalls(),
              ElementsAre("BluetoothLEDevice.GetActivationFactory", "BluetoothLEDevice.FromBluetoothAddressAsync",
                          "BluetoothLEDevice.FromBluetoothAddressAsync.GetResults",
                          "BluetoothLEDevice.BluetoothDeviceId", "GattSession.GetActivationFactory",
                          "GattSession.FromDeviceIdAsync", "GattSession.FromDeviceIdAsync.GetResults",
                          "GattSession.MaintainConnection"));

  EXPECT_FALSE(device->Disconnect());
  EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 0);
  EXPECT_FALSE(device->Disconnect());  // a second one releases nothing again
  EXPECT_EQ(winrt_sim::CallsStartingWith("GattSession.Close").size(), 1u);
  EXPECT_EQ(winrt_sim::CallsStartingWith("BluetoothLEDevice.Close").size(), 1u);

  // After disconnection the released objects are not touched.
  auto [services, discover_err] = device->DiscoverServices({});
  EXPECT_EQ(discover_err.Text(), "the object has been closed (0x80000013)");
  EXPECT_TRUE(services.empty());
}

TEST_F(ConnectTest, FailuresAtEachStep) {
  struct Case {
    const char* member;
    const char* effect;
    const char* error;
  };
  for (const Case& c : {
           Case{"BluetoothLEDevice.GetActivationFactory", "fail",
                "BluetoothLEDevice.GetActivationFactory failed (0x80004005)"},
           Case{"BluetoothLEDevice.FromBluetoothAddressAsync", "fail", "FromBluetoothAddressAsync failed (0x80004005)"},
           Case{"BluetoothLEDevice.FromBluetoothAddressAsync", "canceled",
                "error connecting to device: async operation failed with status 2"},
           Case{"BluetoothLEDevice.FromBluetoothAddressAsync", "error",
                "error connecting to device: async operation failed with status 3"},
           Case{"BluetoothLEDevice.FromBluetoothAddressAsync.GetResults", "fail",
                "BluetoothLEDevice.FromBluetoothAddressAsync.GetResults failed (0x80004005)"},
           Case{"BluetoothLEDevice.FromBluetoothAddressAsync", "null", "device with the given address was not found"},
           Case{"BluetoothLEDevice.BluetoothDeviceId", "fail", "BluetoothLEDevice.BluetoothDeviceId failed (0x80004005)"},
           Case{"GattSession.GetActivationFactory", "fail", "GattSession.GetActivationFactory failed (0x80004005)"},
           Case{"GattSession.FromDeviceIdAsync", "fail", "FromDeviceIdAsync failed (0x80004005)"},
           Case{"GattSession.FromDeviceIdAsync", "canceled",
                "error getting gatt session: async operation failed with status 2"},
           Case{"GattSession.FromDeviceIdAsync", "error",
                "error getting gatt session: async operation failed with status 3"},
           Case{"GattSession.FromDeviceIdAsync.GetResults", "fail",
                "GattSession.FromDeviceIdAsync.GetResults failed (0x80004005)"},
           Case{"GattSession.FromDeviceIdAsync", "null", "invalid pointer (0x80004003)"},
           Case{"GattSession.MaintainConnection", "fail", "GattSession.MaintainConnection failed (0x80004005)"},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.effect);
    Load(SampleWorld(OneFault(c.member, c.effect)));
    auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{0, 0, 0, true});
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_EQ(device, nullptr);
    // Nothing obtained before the failure is kept: no session holds the link.
    EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 0);
    EXPECT_TRUE(winrt_sim::CallsStartingWith("DeviceInformation").empty());
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0);
  }
}

TEST_F(ConnectTest, AnUnknownAddressIsNotFound) {
  Address other;
  other.Set("AA:BB:CC:DD:EE:FF");
  auto [device, err] = adapter.Connect(other, ConnectionSettings{});
  EXPECT_EQ(err.Text(), "device with the given address was not found");
  EXPECT_THAT(err.Text(), HasSubstr("not found"));
}

TEST_F(ConnectTest, ConnectBeforeEnableFailsAsTheRuntimeDoes) {
  ASSERT_FALSE(winrt_sim::Reset(SampleWorld()));
  auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{});
  EXPECT_EQ(err.Text(), "runtime not initialised (0x800401F0)");
}

TEST_F(ConnectTest, AutoPairing) {
  struct Case {
    const char* name;
    std::string world;
    bool auto_pair;
    bool paired_after;
    bool handler_kept;
  };
  const std::string cannot_pair = SampleWorld();
  std::string no_pairing = cannot_pair;
  no_pairing.replace(no_pairing.find(R"("can_pair": true)"), 16, R"("can_pair": false)");
  std::string fails = cannot_pair;
  fails.replace(fails.find(R"("can_pair": true)"), 16, R"("fails": true)");
  std::string already = cannot_pair;
  already.replace(already.find(R"("can_pair": true)"), 16, R"("paired": true)");
  for (const Case& c : {
           Case{"switched off", SampleWorld(), false, false, false},
           Case{"confirm-only accepted", SampleWorld(), true, true, true},
           Case{"cannot pair", no_pairing, true, false, false},
           Case{"pairing fails", fails, true, false, true},
           Case{"already paired", already, true, true, true},
           Case{"no pairing object",
                SampleWorld(OneFault("DeviceInformation.Pairing", "null")), true, false, false},
           Case{"custom pairing fails", SampleWorld(OneFault("DeviceInformationPairing.Custom", "fail")), true, false,
                false},
           Case{"registration fails",
                SampleWorld(OneFault("DeviceInformationCustomPairing.add_PairingRequested", "fail")), true, false,
                false},
           Case{"pairing canceled", SampleWorld(OneFault("DeviceInformationCustomPairing.PairAsync", "canceled")), true,
                false, true},
           Case{"pairing result unknown",
                SampleWorld(OneFault("DeviceInformationCustomPairing.PairAsync", "status", 19)), true, false, true},
       }) {
    SCOPED_TRACE(c.name);
    Load(c.world);
    auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{0, 0, 0, c.auto_pair});
    ASSERT_FALSE(err) << err.Text();  // pairing never fails a connection
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(winrt_sim::IsPaired(kAddress), c.paired_after);
    EXPECT_EQ(device->hasPairingHandler(), c.handler_kept);
    if (!c.auto_pair) {
      EXPECT_TRUE(winrt_sim::CallsStartingWith("DeviceInformation").empty());
    }
    EXPECT_FALSE(device->Disconnect());
    EXPECT_FALSE(device->hasPairingHandler());
    device.reset();
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0);
  }
}

TEST_F(ConnectTest, PairingRequestIsAcceptedWithoutAskingAnyone) {
  auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{0, 0, 0, true});
  ASSERT_FALSE(err);
  EXPECT_THAT(winrt_sim::CallsStartingWith("DevicePairingRequestedEventArgs."),
              ElementsAre("DevicePairingRequestedEventArgs.Accept"));
  EXPECT_TRUE(winrt_sim::IsPaired(kAddress));
  // A device that already holds its handler does not pair again.
  EXPECT_FALSE(device->attemptAutoPairing());
  EXPECT_FALSE(device->Disconnect());
}

TEST_F(ConnectTest, DisconnectFailures) {
  struct Case {
    const char* member;
    bool device_closed;
  };
  for (const Case& c : {Case{"GattSession.Close", false}, Case{"BluetoothLEDevice.Close", true}}) {
    SCOPED_TRACE(c.member);
    Load(SampleWorld(OneFault(c.member, "fail")));
    auto [device, err] = adapter.Connect(SampleAddress(), ConnectionSettings{0, 0, 0, true});
    ASSERT_FALSE(err);
    EXPECT_EQ(device->Disconnect().Text(), std::string(c.member) + " failed (0x80004005)");
    EXPECT_EQ(winrt_sim::CallsStartingWith("BluetoothLEDevice.Close").size(), c.device_closed ? 1u : 0u);
    EXPECT_FALSE(device->hasPairingHandler());
    EXPECT_FALSE(device->Disconnect());  // released already
    // The session was released even though it did not close.
    EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 0);
    device.reset();
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0);
  }
}

TEST_F(ConnectTest, ConcurrentDisconnectsCloseOnce) {
  for (int round = 0; round < 20; ++round) {
    auto [connected, err] = adapter.Connect(SampleAddress(), ConnectionSettings{});
    ASSERT_FALSE(err);
    auto device = connected;  // a plain variable, which the lambdas may capture
    auto a = std::async(std::launch::async, [&] { return device->Disconnect(); });
    auto b = std::async(std::launch::async, [&] { return device->Disconnect(); });
    auto c = std::async(std::launch::async, [&] { return device->DiscoverServices({}).second; });
    EXPECT_FALSE(a.get());
    EXPECT_FALSE(b.get());
    Error discover = c.get();
    // Refused after the disconnection, or started before it and ended by the
    // lost link; never a crash on released objects.
    if (discover) {
      EXPECT_THAT(discover.Text(), ::testing::AnyOf("the object has been closed (0x80000013)",
                                                    "could not retrieve device services, operation failed with code 1"));
    }
  }
  EXPECT_EQ(winrt_sim::CallsStartingWith("GattSession.Close").size(), 20u);
}

TEST_F(ConnectTest, ConnectionsToSeveralDevicesAtOnce) {
  Load(R"({"peripherals": [{"address": "00:00:00:00:00:01"}, {"address": "00:00:00:00:00:02"},
                           {"address": "00:00:00:00:00:03"}]})");
  std::vector<std::future<Result<std::shared_ptr<Device>>>> attempts;
  for (const char* text : {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"}) {
    attempts.push_back(std::async(std::launch::async, [this, text] {
      Address a;
      a.Set(text);
      return adapter.Connect(a, ConnectionSettings{});
    }));
  }
  for (auto& f : attempts) {
    auto [device, err] = f.get();
    ASSERT_FALSE(err);
    EXPECT_FALSE(device->Disconnect());
  }
}

}  // namespace
}  // namespace velnor::bluetooth
