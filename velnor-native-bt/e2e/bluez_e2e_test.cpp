// The real velnor-native-bt binary over pipes, on bluetoothd's fake: no
// simulated world, so the program takes the BlueZ runtime and reaches the
// fake through DBUS_SYSTEM_BUS_ADDRESS.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/bluez/testing/fake_bluez.h"
#include "platform/bluez/testing/private_bus.h"
#include "velnor-native-bt/e2e/running_bt_host.h"

namespace velnor::bt::e2e {
namespace {

using bluez::testing::FakeBluez;
using bluez::testing::FakePeripheral;
using bluez::testing::FakeWrite;
using bluez::testing::PrivateBus;

// Drives the host process against a fake BlueZ on a private bus, so that requests sent down the
// pipe come out as writes recorded by the fake. The bus has to be up first, because OnBluez hands
// its address to the host in the environment. One test has the fake waiting before the host
// starts, the other brings it up while the host is already running.
const char* kKeon = "C0:FF:EE:00:00:01";

FakePeripheral Keon() {
  FakePeripheral p;
  p.address = kKeon;
  p.name = "KEON-01";
  p.rssi = -50;
  p.services = {{"00001900-0000-1000-8000-00805f9b34fb",
                 {{"00001902-0000-1000-8000-00805f9b34fb", {"write", "write-without-response"}, {}}}}};
  return p;
}

std::map<std::string, std::string> OnBluez(const PrivateBus& bus) {
  return {{"VELNOR_SIM_BT_WORLD", ""}, {"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
}

// The value goes in unquoted, so the caller picks its JSON type: 5 is sent as a number, while a
// text would have to bring its own quotes.
std::string Speed(const std::string& value, const std::string& address) {
  return R"([{"key":"Speed","value":)" + value + R"(},{"key":"DeviceAddress","value":")" + address + R"("}])";
}

// Waits until the fake has received the bytes; the writes that carried them.
bool WaitForWrite(FakeBluez& fake, const std::vector<uint8_t>& bytes, std::vector<FakeWrite>* seen = nullptr) {
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (Steady::now() < deadline) {
    for (const auto& w : fake.Writes()) {
      // Only the bytes decide a match. The characteristic and the write type are left for the
      // caller to check through seen, which gains one entry on success and none on a timeout.
      if (w.bytes != bytes) continue;
      if (seen) seen->push_back(w);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(BtHostOnBluezE2E, DiscoversConnectsAndPlaysAKeonThroughBluetoothd) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  FakeBluez fake(bus.address(), std::chrono::milliseconds(50));
  fake.AddPeripheral(Keon());
  // Declared last and so destroyed first: the bus and the fake outlive the host that talks to
  // them.
  RunningBtHost host("", OnBluez(bus));

  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  auto found = host.WaitForAction("BT_DISCOVER");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, std::string(R"({"action":"BT_DISCOVER","message":"RESPONSE_DATA","data":[)") +
                             R"({"key":"Name","value":"KEON"},{"key":"IsSupported","value":true},)" +
                             R"({"key":"DeviceName","value":"KEON-01"},{"key":"Address","value":")" + kKeon +
                             R"("}]})");
  ASSERT_TRUE(host.SendAction("BT_CONNECT", kKeon));
  ASSERT_TRUE(host.WaitForAction("BT_DEVICE_CONNECTED"));
  // Asks the fake as well, so the event alone is not taken as proof of a link.
  EXPECT_TRUE(fake.Connected(kKeon));

  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("5", kKeon)));
  std::vector<FakeWrite> writes;
  ASSERT_TRUE(WaitForWrite(fake, {0x04, 0x00, 0x20, 0x00, 0x42}, &writes)) << host.LogFileText();
  EXPECT_EQ(writes[0].characteristic, "00001902-0000-1000-8000-00805f9b34fb");
  // BlueZ calls a write without response a "command". The peripheral offers both kinds, so this
  // checks the driver's choice and not the only possibility.
  EXPECT_EQ(writes[0].type, "command") << "the KEON's driver writes without response";

  EXPECT_EQ(host.ShutDown(), 0);
}

TEST(BtHostOnBluezE2E, WithoutBluetoothdTheAdapterIsDisabledUntilItComes) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  RunningBtHost host("", OnBluez(bus));
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  ASSERT_TRUE(host.WaitForLog("BLE Adapter: Disabled"));
  ASSERT_TRUE(host.WaitForLog("Error: bluez: bluetoothd is not running (org.freedesktop.DBus.Error.ServiceUnknown"))
      << host.LogFileText();

  // The fake joins the same bus under a running host, which therefore has to look for bluetoothd
  // again on the next request.
  FakeBluez fake(bus.address(), std::chrono::milliseconds(50));
  fake.AddPeripheral(Keon());
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  EXPECT_TRUE(host.WaitForAction("BT_DISCOVER")) << "a later request tries again";
  EXPECT_EQ(host.ShutDown(), 0);
}

}  // namespace
}  // namespace velnor::bt::e2e
