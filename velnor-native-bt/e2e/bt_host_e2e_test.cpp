// The real velnor-native-bt binary over pipes, against the simulated radio.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "velnor-native-bt/e2e/running_bt_host.h"

namespace velnor::bt::e2e {
namespace {

using namespace std::chrono_literals;

const char* kKeon = "C0:FF:EE:00:00:01";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BtHostE2E, BrandingFirstThenDiscoveredDevicesWithAllFourEntries) {
  RunningBtHost host(WorldPath("keon"));
  auto first = host.WaitFor([](const Event&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body,
            R"({"action":"SET_BRANDING","message":"RESPONSE_DATA","data":[{"key":"Brand","value":"Standard"}]})");
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  auto found = host.WaitForAction("BT_DISCOVER", 3);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, std::string(R"({"action":"BT_DISCOVER","message":"RESPONSE_DATA","data":[)") +
                             R"({"key":"Name","value":"KEON"},{"key":"IsSupported","value":true},)" +
                             R"({"key":"DeviceName","value":"KEON-01"},{"key":"Address","value":")" + kKeon +
                             R"("}]})");
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  ASSERT_TRUE(host.WaitForLog("Scan already in-progress. Ignoring request."));
  ASSERT_TRUE(host.SendAction("BT_DISCOVER_STOP"));
  ASSERT_TRUE(host.WaitForLog("Scan Stopped"));
  std::this_thread::sleep_for(300ms);
  const size_t after = host.Events().size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(host.Events().size(), after) << "events after the scan stopped";
  ASSERT_TRUE(host.SendAction("BT_DISCOVER_STOP"));
  ASSERT_TRUE(host.WaitForLog("Scan not running. Ignoring request."));
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  EXPECT_NE(log.find("Process started"), std::string::npos);
  EXPECT_NE(log.find("[DeviceInfo] Discovered device: C0:FF:EE:00:00:01 (name=KEON,bleName=KEON-01)"),
            std::string::npos)
      << log;
}

TEST(BtHostE2E, AnAddressThatNeverAppearsIsGivenUpAndTheScanStops) {
  RunningBtHost host(WorldPath("silent"), {{"VELNOR_BT_TEST_NOT_FOUND_MS", "1000"}});
  const auto asked = Steady::now();
  ASSERT_TRUE(host.SendAction("BT_CONNECT", "aa:bb:cc:dd:ee:ff"));
  auto connecting = host.WaitForAction("BT_DEVICE_CONNECTING");
  ASSERT_TRUE(connecting);
  EXPECT_EQ(KeysOf(*connecting), std::vector<std::string>{"Address"});
  EXPECT_EQ(DataOf(*connecting)["Address"], "AA:BB:CC:DD:EE:FF");
  auto gone = host.WaitForAction("BT_DEVICE_DISCONNECTED");
  ASSERT_TRUE(gone);
  EXPECT_GE(gone->at - asked, 950ms);
  EXPECT_EQ(gone->body,
            R"({"action":"BT_DEVICE_DISCONNECTED","message":"RESPONSE_DATA","data":[{"key":"Address","value":"AA:BB:CC:DD:EE:FF"}]})");
  ASSERT_TRUE(host.WaitForLog("Scan Stopped"));
  // A second request starts afresh: no old timer gives it up early.
  const auto again = Steady::now();
  ASSERT_TRUE(host.SendAction("BT_CONNECT", "AA:BB:CC:DD:EE:FF"));
  auto second = host.WaitForAction("BT_DEVICE_DISCONNECTED", 2);
  ASSERT_TRUE(second);
  EXPECT_GE(second->at - again, 950ms);
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  EXPECT_NE(log.find("[DeviceInfo] Wanted address: AA:BB:CC:DD:EE:FF"), std::string::npos) << log;
  EXPECT_NE(log.find("[DeviceInfo] Updating connection timeout for: AA:BB:CC:DD:EE:FF"), std::string::npos);
  EXPECT_EQ(Count(log, "[DeviceInfo] Requested device was not found: AA:BB:CC:DD:EE:FF"), 2u) << log;
}

TEST(BtHostE2E, BadInputIsLoggedAndTheHostKeepsServing) {
  RunningBtHost host(WorldPath("silent"));
  ASSERT_TRUE(host.WaitForAction("SET_BRANDING"));
  for (const char* body : {
           R"({"action":"BT_FLY","message":""})",
           R"({"action":"bt_pause"})",
           R"({"action":"","message":"x"})",
           R"({"action":5})",
           R"({})",
           R"({"data":[{"key":"Speed","value":1}]})",
           R"({"action":"BT_SEND_SPEED","data":[{"key":"Speed","value":"5.0"},{"key":"DeviceAddress","value":["a"]}]})",
           R"({"action":"BT_SEND_SPEED","data":[{"key":"Speed","value":" 5"},{"key":"DeviceAddress","value":{"x":1}}]})",
           R"({"action":"BT_SEND_SPEED","data":[{"key":"Speed","value":null}]})",
           "not json",
       }) {
    ASSERT_TRUE(host.Send(body)) << body;
  }
  ASSERT_TRUE(host.SendAction("BT_DISCOVER_STOP"));
  ASSERT_TRUE(host.WaitForLog("Scan not running. Ignoring request.")) << "the host stopped serving";
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  for (const char* line : {"Unknown Action Received: BT_FLY\n", "Unknown Action Received: bt_pause\n",
                           "Unknown Action Received:\n", "Error: Invalid native message received (failed to decode)",
                           "Error: Failed to parse speed value", "Error: Device address is invalid type",
                           "Error: Speed value is invalid type"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(Count(log, "Message Received"), 8u) << "empty messages are skipped quietly\n" << log;
  EXPECT_EQ(Count(log, "Error: Failed to parse speed value"), 2u);
  EXPECT_EQ(Count(log, "Error: Invalid native message received (failed to decode)"), 2u);
  EXPECT_EQ(log.find("[DeviceInfo] Device: "), std::string::npos) << "no address, no request";
}

TEST(BtHostE2E, ClosedOutputEndsTheHostWithStatusZeroWithinAPingPeriod) {
  RunningBtHost host(WorldPath("silent"));
  ASSERT_TRUE(host.WaitForAction("SET_BRANDING"));
  host.CloseOutput();
  auto status = host.Wait(3000ms);  // the ping period is 500 ms here
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(host.LogFileText().find("Detected client-end closed. Exiting..."), std::string::npos);
}

TEST(BtHostE2E, TheFourSignalsEndTheHostWithStatusZero) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(sig);
    RunningBtHost host(WorldPath("silent"));
    ASSERT_TRUE(host.WaitForAction("SET_BRANDING"));
    ASSERT_EQ(kill(host.Pid(), sig), 0);
    EXPECT_EQ(host.Wait(5000ms), 0);
  }
}

}  // namespace
}  // namespace velnor::bt::e2e
