// The real velnor-native-bt binary over pipes, against the simulated radio.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "velnor-native-bt/e2e/running_bt_host.h"

namespace velnor::bt::e2e {
namespace {

using namespace std::chrono_literals;

// Plays the browser's part: sends JSON actions to a real host process and checks the events it
// returns, its log file and the writes that reached the simulated radio. WorldPath picks the
// simulated devices for a test, and each host starts with an air log of its own. Since that log
// only grows, the tests note a count before a step and wait for a higher one after it. Checks that
// something does not happen need a short sleep first, because there is no event to wait for.
const char* kKeon = "C0:FF:EE:00:00:01";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after a match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BtHostE2E, BrandingFirstThenDiscoveredDevicesWithAllFourEntries) {
  RunningBtHost host(WorldPath("keon"));
  // The predicate accepts any event, so another action sent ahead of the branding would fail the
  // comparison below.
  auto first = host.WaitFor([](const Event&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body,
            R"({"action":"SET_BRANDING","message":"RESPONSE_DATA","data":[{"key":"Brand","value":"Standard"}]})");
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  // Waits for the third report: a device is reported again while the scan runs, not just once.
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
  // Reports already on their way may still arrive after the log line, so the count is taken only
  // once they have had time to do so.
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

// The value is inserted as raw JSON. "5" with its quotes is sent as text and a bare 5 as a number,
// and the tests use both forms.
std::string Speed(const std::string& value, const std::string& address) {
  return R"([{"key":"Speed","value":)" + value + R"(},{"key":"DeviceAddress","value":")" + address + R"("}])";
}

// Counts matching writes since the host started, whatever their device or characteristic.
size_t Writes(const RunningBtHost& host, const std::string& bytes) {
  size_t n = 0;
  for (const auto& w : host.AirLog()) n += w.bytes == bytes;
  return n;
}

// Here n is the total since the start, not the number of new writes. To wait for one more, pass
// the earlier count plus one. It gives up after 500 tries 10 ms apart, about 5 s.
bool WaitForBytes(const RunningBtHost& host, const std::string& bytes, size_t n = 1) {
  for (int i = 0; i < 500; ++i) {
    if (Writes(host, bytes) >= n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(BtHostE2E, KeonDiscoveredConnectedPlayedPausedAndDisconnected) {
  RunningBtHost host(WorldPath("keon"));
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  ASSERT_TRUE(host.WaitForAction("BT_DISCOVER"));
  // The address is sent in lower case, yet the event below must carry it in upper case, as must
  // the writes in the air log.
  ASSERT_TRUE(host.SendAction("BT_CONNECT", "c0:ff:ee:00:00:01"));
  auto connected = host.WaitForAction("BT_DEVICE_CONNECTED");
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->body,
            R"({"action":"BT_DEVICE_CONNECTED","message":"RESPONSE_DATA","data":[{"key":"Name","value":"KEON"},)"
            R"({"key":"DeviceName","value":"KEON-01"},{"key":"Address","value":"C0:FF:EE:00:00:01"}]})");
  ASSERT_TRUE(WaitForBytes(host, "0000000000")) << "speed 0 on connection";

  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed(R"("5")", "c0:ff:ee:00:00:01")));
  ASSERT_TRUE(WaitForBytes(host, "0400200042"));
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("3", kKeon)));
  ASSERT_TRUE(WaitForBytes(host, "0400120046"));
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("5", kKeon)));
  // The text "5" has already produced these bytes once, so only a total of 2 shows that the number
  // 5 was played as well.
  ASSERT_TRUE(WaitForBytes(host, "0400200042", 2)) << "5 as a number";
  for (const auto& w : host.AirLog()) {
    EXPECT_EQ(w.address, kKeon);
    EXPECT_EQ(w.characteristic, "00001902-0000-1000-8000-00805f9b34fb");
  }

  // The connection has already written a stop, so the pause is recognised by one more than this
  // count.
  const size_t stops = Writes(host, "0000000000");
  ASSERT_TRUE(host.SendAction("BT_PAUSE"));
  ASSERT_TRUE(WaitForBytes(host, "0000000000", stops + 1)) << "the pause writes speed 0";
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("7", kKeon)));
  // The log line shows that the request was handled while paused. Without it, the missing write
  // below could just mean that the host had not read the request yet.
  ASSERT_TRUE(host.WaitForLog("[DeviceInfo] PAUSED - Device: C0:FF:EE:00:00:01, Speed: 7"));
  std::this_thread::sleep_for(400ms);
  // Speed 7 has not been played before in this test, so the count must be exactly zero, with no
  // earlier count to subtract.
  EXPECT_EQ(Writes(host, "0400300038"), 0u) << "a speed played while paused";
  ASSERT_TRUE(host.SendAction("BT_RESUME"));
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("7", kKeon)));
  ASSERT_TRUE(WaitForBytes(host, "0400300038"));

  const size_t before = Writes(host, "0000000000");
  const auto asked = Steady::now();
  ASSERT_TRUE(host.SendAction("BT_DISCONNECT", kKeon));
  auto gone = host.WaitForAction("BT_DEVICE_DISCONNECTED");
  ASSERT_TRUE(gone);
  // The disconnection is not reported at once: at least 900 ms must lie between the request and
  // the event.
  EXPECT_GE(gone->at - asked, 900ms);
  EXPECT_EQ(gone->body,
            R"({"action":"BT_DEVICE_DISCONNECTED","message":"RESPONSE_DATA","data":[{"key":"Name","value":"KEON"},)"
            R"({"key":"DeviceName","value":"KEON-01"},{"key":"Address","value":"C0:FF:EE:00:00:01"}]})");
  // Exactly one more: a missing stop and a repeated one both fail.
  EXPECT_EQ(Writes(host, "0000000000"), before + 1) << "speed 0 before the disconnection";
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  for (const char* line : {"[DeviceInfo] Updating Speed: C0:FF:EE:00:00:01 (KEON-01) => 0",
                           "[NativeMessagingHost] Disconnecting from device: C0:FF:EE:00:00:01",
                           "Device Disconnected: C0:FF:EE:00:00:01", "Removing device: C0:FF:EE:00:00:01",
                           "[DeviceInfo] Device: C0:FF:EE:00:00:01, Speed: 5"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Connects the device of the world and plays speed 5 on it.
void ConnectAndPlay(RunningBtHost& host, const std::string& address) {
  // A failed ASSERT returns from this function only, which is why it is void. The calling test
  // carries on after it.
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  ASSERT_TRUE(host.SendAction("BT_CONNECT", address));
  ASSERT_TRUE(host.WaitForAction("BT_DEVICE_CONNECTED"));
  // The stop written on connection is awaited before speed 5 is sent, so a caller that counts
  // stops afterwards already has it in its count.
  ASSERT_TRUE(WaitForBytes(host, "0000000000"));
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("5", address)));
  ASSERT_TRUE(WaitForBytes(host, "0400200042"));
}

TEST(BtHostE2E, AManufacturerDataMatchIsVerifiedBeforeItIsReported) {
  RunningBtHost host(WorldPath("bullseye"));
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  auto found = host.WaitForAction("BT_DISCOVER");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, std::string(R"({"action":"BT_DISCOVER","message":"RESPONSE_DATA","data":[)") +
                             R"({"key":"Name","value":"Bullseye"},{"key":"IsSupported","value":true},)" +
                             R"({"key":"DeviceName","value":"Bullseye"},{"key":"Address","value":"C0:FF:EE:00:00:02"}]})");
  ASSERT_TRUE(host.WaitForAction("BT_DISCOVER", 3)) << "its advertisements are reported once verified";
  ASSERT_TRUE(host.SendAction("BT_DISCOVER_STOP"));
  EXPECT_EQ(host.ShutDown(), 0);
  // The host connects to the device to verify it, but that connection must not be reported as one
  // the user asked for.
  for (const auto& e : host.Events()) EXPECT_NE(e.Action(), "BT_DEVICE_CONNECTED") << e.body;
  const std::string log = host.LogFileText();
  const auto verified = log.find("Verified Device: C0:FF:EE:00:00:02");
  // Has to be an ASSERT: if this were npos, the largest size_t, the two comparisons below would
  // pass for any position found.
  ASSERT_NE(verified, std::string::npos) << log;
  // A missing line fails here too, since its npos is not less than a real position.
  EXPECT_LT(log.find("Registered device: address=C0:FF:EE:00:00:02,purpose=10"), verified);
  EXPECT_LT(log.find("Establishing connection to device: C0:FF:EE:00:00:02"), verified);
  EXPECT_EQ(Count(log, "Establishing connection to device"), 1u) << "one verification connection";
}

TEST(BtHostE2E, ALinkLostMidChainIsReportedOnceAndTheWantedDeviceComesBack) {
  RunningBtHost host(WorldPath("keon_lost_link"));
  const std::string address = "C0:FF:EE:00:00:04";
  ConnectAndPlay(host, address);  // two writes: the third loses the link
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("3", address)));
  ASSERT_TRUE(host.WaitForAction("BT_DEVICE_DISCONNECTED"));
  // The first connected event came from ConnectAndPlay, so the second one is the reconnection. No
  // BT_CONNECT is sent for it.
  auto again = host.WaitForAction("BT_DEVICE_CONNECTED", 2);
  EXPECT_TRUE(again) << "the next advertisement reconnects the wanted device";
  // Leaves time for a duplicate disconnection event to arrive before the events are counted.
  std::this_thread::sleep_for(300ms);
  size_t disconnected = 0;
  for (const auto& e : host.Events()) disconnected += e.Action() == "BT_DEVICE_DISCONNECTED";
  EXPECT_EQ(disconnected, 1u);
  EXPECT_EQ(host.ShutDown(), 0);
}

TEST(BtHostE2E, DevicesAreStoppedWhenTheBrowserGoesButNotOnShutdown) {
  {
    RunningBtHost host(WorldPath("keon"));
    ConnectAndPlay(host, kKeon);
    const size_t stops = Writes(host, "0000000000");
    host.CloseInput();
    EXPECT_TRUE(WaitForBytes(host, "0000000000", stops + 1)) << "the end of input stops the device";
    // The end of input alone must not end the process. It exits once its output is closed as well.
    EXPECT_TRUE(host.Alive()) << "the host goes on until its output closes";
    host.CloseOutput();
    EXPECT_EQ(host.Wait(5000ms), 0);
  }
  {
    RunningBtHost host(WorldPath("keon"));
    ConnectAndPlay(host, kKeon);
    const size_t stops = Writes(host, "0000000000");
    ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
    EXPECT_EQ(host.Wait(5000ms), 0);
    // The process has already exited, so the count is final and needs no polling.
    EXPECT_EQ(Writes(host, "0000000000"), stops + 1) << "a signal stops the device first";
  }
  {
    RunningBtHost host(WorldPath("keon"));
    ConnectAndPlay(host, kKeon);
    const size_t stops = Writes(host, "0000000000");
    EXPECT_EQ(host.ShutDown(), 0);
    // Gives a late stop the chance to show up before the count is compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Writes(host, "0000000000"), stops) << "a shutdown leaves the devices alone";
  }
}

TEST(BtHostE2E, TheHandyGetsItsHandshakeThenLinearCommandsAndNoStopOnConnection) {
  RunningBtHost host(WorldPath("handy"));
  const std::string address = "C0:FF:EE:00:00:03";
  const std::string handshake = "1775ff51-6b43-439b-877c-060f2d9bed07";
  const std::string command = "1775ff55-6b43-439b-877c-060f2d9bed07";
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  ASSERT_TRUE(host.SendAction("BT_CONNECT", address));
  ASSERT_TRUE(host.WaitForAction("BT_DEVICE_CONNECTED"));
  ASSERT_TRUE(host.WaitForWrites(1));
  // A stop or another command sent on connection would arrive within this time and make the count
  // below 2 instead of 1.
  std::this_thread::sleep_for(300ms);
  auto writes = host.AirLog();
  ASSERT_EQ(writes.size(), 1u) << "nothing but the handshake on connection";
  EXPECT_EQ(writes[0].characteristic, handshake);
  EXPECT_EQ(writes[0].bytes, "5203a20100");
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("5", address)));
  ASSERT_TRUE(host.WaitForWrites(2));
  // The earlier list does not hold the new write, so the air log is read again. Index 1 exists
  // because two writes were awaited.
  writes = host.AirLog();
  EXPECT_EQ(writes[1].characteristic, command);
  // 343 ms to position 0.9, the first command of speed 5.
  EXPECT_EQ(writes[1].bytes, "0a139a191008021a0c10d70219cdccccccccccec3f");
  EXPECT_TRUE(writes[1].with_response);
  ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", Speed("0", address)));
  // Searched by its bytes and not by index, since speed 5 may have sent further commands in the
  // meantime.
  ASSERT_TRUE(WaitForBytes(host, "0a0a9a190708021a0310e807")) << "the 12-byte command: 1000 ms to position 0";
  EXPECT_EQ(host.ShutDown(), 0);
}

TEST(BtHostE2E, AnAddressThatNeverAppearsIsGivenUpAndTheScanStops) {
  // Shortens the wait for an address that does not appear to 1000 ms. The checks below accept 950
  // ms, which leaves 50 ms of tolerance.
  RunningBtHost host(WorldPath("silent"), {{"VELNOR_BT_TEST_NOT_FOUND_MS", "1000"}});
  const auto asked = Steady::now();
  ASSERT_TRUE(host.SendAction("BT_CONNECT", "aa:bb:cc:dd:ee:ff"));
  auto connecting = host.WaitForAction("BT_DEVICE_CONNECTING");
  ASSERT_TRUE(connecting);
  // The device has not been seen, so the event has an address and no name entries.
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
  // Measured from the second request. A timer left over from the first one would fire sooner and
  // fail this.
  EXPECT_GE(second->at - again, 950ms);
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  EXPECT_NE(log.find("[DeviceInfo] Wanted address: AA:BB:CC:DD:EE:FF"), std::string::npos) << log;
  EXPECT_NE(log.find("[DeviceInfo] Updating connection timeout for: AA:BB:CC:DD:EE:FF"), std::string::npos);
  // One line for each of the two requests: a leftover timer would add a third.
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
    // The bodies are sent one after another without waiting, and the log is examined only at the
    // end.
    ASSERT_TRUE(host.Send(body)) << body;
  }
  // A valid request after the bad ones: its log line shows that the host got past them and still
  // answers.
  ASSERT_TRUE(host.SendAction("BT_DISCOVER_STOP"));
  ASSERT_TRUE(host.WaitForLog("Scan not running. Ignoring request.")) << "the host stopped serving";
  EXPECT_EQ(host.ShutDown(), 0);
  const std::string log = host.LogFileText();
  // The line breaks pin the end of the logged line, so the empty action must leave nothing after
  // the colon.
  for (const char* line : {"Unknown Action Received: BT_FLY\n", "Unknown Action Received: bt_pause\n",
                           "Unknown Action Received:\n", "Error: Invalid native message received (failed to decode)",
                           "Error: Failed to parse speed value", "Error: Device address is invalid type",
                           "Error: Speed value is invalid type"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(Count(log, "Message Received"), 8u) << "empty messages are skipped quietly\n" << log;
  // These are the texts "5.0" and " 5": a fraction and a leading space are both refused. The null
  // is logged as an invalid type instead.
  EXPECT_EQ(Count(log, "Error: Failed to parse speed value"), 2u);
  // These are the action given as the number 5 and the text that is not JSON. The empty object is
  // not among them.
  EXPECT_EQ(Count(log, "Error: Invalid native message received (failed to decode)"), 2u);
  EXPECT_EQ(log.find("[DeviceInfo] Device: "), std::string::npos) << "no address, no request";
}

TEST(BtHostE2E, ClosedOutputEndsTheHostWithStatusZeroWithinAPingPeriod) {
  RunningBtHost host(WorldPath("silent"));
  // Once the branding has arrived the host is up and writing, so the closed output meets a running
  // process and not one still starting.
  ASSERT_TRUE(host.WaitForAction("SET_BRANDING"));
  host.CloseOutput();
  auto status = host.Wait(3000ms);  // the ping period is 500 ms here
  // No status means that the host was still running after 3 s, which is kept apart from an exit
  // with the wrong status.
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(host.LogFileText().find("Detected client-end closed. Exiting..."), std::string::npos);
}

TEST(BtHostE2E, TheFourSignalsEndTheHostWithStatusZero) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(sig);
    RunningBtHost host(WorldPath("silent"));
    // Before its handlers are in place a signal would kill the process by default, so the test
    // first waits for a sign that the host is running.
    ASSERT_TRUE(host.WaitForAction("SET_BRANDING"));
    ASSERT_EQ(kill(host.Pid(), sig), 0);
    // A timeout yields no status and so does not equal 0 either: this checks both that the host
    // ends and how.
    EXPECT_EQ(host.Wait(5000ms), 0);
  }
}

}  // namespace
}  // namespace velnor::bt::e2e
