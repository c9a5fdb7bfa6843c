// Starts the echo host as a child process and speaks native-messaging frames
// to it over pipes.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nativemessaging/json_record.h"
#include "tools/host_process.h"
#include "velnor-core/testing/log_texts.h"
#include "velnor-core/testing/temp_dir.h"

namespace velnor::host {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using tools::FrameBytes;

// The echo host under a home of its own. Periods in milliseconds: ping,
// inactivity tick, inactivity limit.
class EchoHost : public tools::HostProcess {
 public:
  EchoHost(const std::string& home, int ping_ms, int tick_ms, int limit_ms, bool debug = false) {
    Start(VELNOR_ECHO_HOST,
          {{"HOME", home},
           {"XDG_DATA_HOME", ""},
           {"ECHO_HOST_PING_MS", std::to_string(ping_ms)},
           {"ECHO_HOST_TICK_MS", std::to_string(tick_ms)},
           {"ECHO_HOST_LIMIT_MS", std::to_string(limit_ms)},
           {"ECHO_HOST_DEBUG", debug ? "1" : "0"}},
          nullptr);
    started_ = Steady::now();
  }

  // The next frame that is not a keep-alive.
  std::optional<std::string> ReadAnswer(std::chrono::milliseconds timeout = 10s) {
    for (;;) {
      auto body = ReadFrame(timeout);
      if (!body || *body != R"({"ping":1})") return body;
    }
  }

  // The exit status (128 + n after signal n), or nullopt when the host still
  // runs after the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s) {
    auto status = Wait(timeout);
    if (status && ended_ == Steady::time_point{}) ended_ = Steady::now();
    return status;
  }
  std::chrono::milliseconds Lifetime() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  }

 private:
  Steady::time_point started_, ended_;
};

std::string LogPath(const std::string& home, const std::string& name = "test_echo_host") {
  return home + "/.local/share/Velnor/Core Services/var/log/velnorflux." + name + ".log";
}

class HostEndToEnd : public ::testing::Test {
 protected:
  std::vector<std::string> LogTexts() const { return testing::LogFileTexts(LogPath(home_.Path())); }
  bool Logged(const std::string& text) const {
    for (const auto& t : LogTexts())
      if (t == text) return true;
    return false;
  }
  testing::TempDir home_;
};

TEST_F(HostEndToEnd, FramesBothWaysAndBadFramesAreSkipped) {
  EchoHost host(home_.Path(), 60'000, 60'000, 600'000);
  ASSERT_TRUE(host.Running());
  ASSERT_TRUE(host.WriteFrame(R"({"action":"echo","count":1,"text":"<a&b>"})"));
  EXPECT_EQ(host.ReadAnswer(), R"({"action":"echo","count":1,"text":"\u003ca\u0026b\u003e"})");

  // Not JSON, zero length, wrong kind, then a good frame split over writes.
  ASSERT_TRUE(host.WriteRaw(FrameBytes("xyz") + FrameBytes("") + FrameBytes(R"({"action":7})")));
  std::string good = FrameBytes(R"({"ACTION":"echo","text":"after"})");
  ASSERT_TRUE(host.WriteRaw(good.substr(0, 2)));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(host.WriteRaw(good.substr(2)));
  EXPECT_EQ(host.ReadAnswer(), R"({"action":"echo","count":0,"text":"after"})");

  ASSERT_TRUE(host.WriteFrame(R"({"action":"exit"})"));
  EXPECT_EQ(host.WaitExit(), 0);
  EXPECT_TRUE(Logged("Process started"));
  int invalid = 0;
  for (const auto& t : LogTexts()) invalid += t == "Error: Invalid native message received (failed to decode)";
  EXPECT_EQ(invalid, 3);
  EXPECT_TRUE(Logged("Error: Decoder: Invalid message size"));
  // The JSON error with the body "xyz" is longer than 45 bytes: cut.
  int truncated = 0;
  for (const auto& t : LogTexts()) {
    if (t.rfind("Error: Deocder (truncated): ", 0) == 0) {
      truncated++;
      EXPECT_EQ(t.size(), std::string("Error: Deocder (truncated): ").size() + 45) << t;
    }
  }
  EXPECT_EQ(truncated, 2);  // not JSON, and the wrong kind
}

TEST_F(HostEndToEnd, OversizeFrameIsSkippedAndTheNextIsRead) {
  EchoHost host(home_.Path(), 60'000, 60'000, 600'000);
  const uint32_t big = (64u << 20) + 1;
  std::string frames = FrameBytes(std::string(big, ' ')) + FrameBytes(R"({"action":"echo","text":"next"})");
  std::thread writer([&] { host.WriteRaw(frames); });
  EXPECT_EQ(host.ReadAnswer(30s), R"({"action":"echo","count":0,"text":"next"})");
  writer.join();
}

TEST_F(HostEndToEnd, ConcurrentSendersNeverInterleaveFrames) {
  EchoHost host(home_.Path(), 5, 60'000, 600'000);  // pings all the while too
  const int per_sender = 60;
  ASSERT_TRUE(host.WriteFrame(R"({"action":"burst","count":)" + std::to_string(per_sender) + "}"));
  std::map<int64_t, int64_t> next;  // sender -> next index expected
  int frames = 0;
  while (frames < 8 * per_sender) {
    auto body = host.ReadAnswer();
    ASSERT_TRUE(body) << "after " << frames << " frames";
    nlohmann::json j = nlohmann::json::parse(*body, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << body->substr(0, 80);
    int64_t s = j.at("sender"), i = j.at("index");
    EXPECT_EQ(i, next[s]++);  // each sender's frames arrive whole and in its order
    std::string fill = j.at("fill");
    EXPECT_EQ(fill, std::string(fill.size(), static_cast<char>('a' + s)));
    frames++;
  }
  EXPECT_EQ(next.size(), 8u);
}

TEST_F(HostEndToEnd, ClosedOutputEndsTheHostWithinAPingPeriod) {
  EchoHost host(home_.Path(), 300, 60'000, 600'000);
  EXPECT_EQ(host.ReadFrame(10s), R"({"ping":1})");  // a keep-alive: the host is up
  host.CloseOutput();
  auto closed_at = Steady::now();
  EXPECT_EQ(host.WaitExit(), 0);
  // The first keep-alive after the close ends it (the slack is for loaded
  // machines and sanitizer builds)...
  EXPECT_LT(Steady::now() - closed_at, 300ms + 3s);
  auto texts = LogTexts();
  int failed_pings = 0;
  for (const auto& t : texts) failed_pings += t.rfind("Error encoding response: ", 0) == 0;
  EXPECT_EQ(failed_pings, 1);  // ...and no later one was needed
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back(), "Detected client-end closed. Exiting...");
  EXPECT_EQ(texts[texts.size() - 2].rfind("Error encoding response: ", 0), 0u);
  EXPECT_NE(texts[texts.size() - 2].find("closed"), std::string::npos);
}

TEST_F(HostEndToEnd, EachTerminationSignalEndsWithStatusZero) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    for (bool debug : {false, true}) {
      testing::TempDir home;
      EchoHost host(home.Path(), 60'000, 60'000, 600'000, debug);
      ASSERT_TRUE(host.WriteFrame(R"({"action":"echo"})"));
      ASSERT_TRUE(host.ReadAnswer());  // running, signal task set up
      kill(host.Pid(), sig);
      EXPECT_EQ(host.WaitExit(), 0) << strsignal(sig);
      std::string log = testing::ReadFile(LogPath(home.Path()));
      EXPECT_EQ(log.find("Received shutdown signal") != std::string::npos, debug) << log;
      if (debug) {
        EXPECT_NE(log.find("[NativeMessagingHost] Received shutdown signal\n"), std::string::npos);
        EXPECT_NE(log.find("[NativeMessagingHost] Stopping service...\n"), std::string::npos);
        // Standard error went to its own log file.
        EXPECT_TRUE(std::ifstream(LogPath(home.Path(), "test_echo_host-stderr")).good());
      }
    }
  }
}

TEST_F(HostEndToEnd, IdleHostEndsAtItsLimit) {
  EchoHost host(home_.Path(), 60'000, 50, 400);
  EXPECT_EQ(host.WaitExit(), 0);
  EXPECT_GE(host.Lifetime(), 400ms);
  EXPECT_LT(host.Lifetime(), 400ms + 2s);
  auto texts = LogTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "[NativeMessagingHost] Inactivity timeout reached");
  EXPECT_EQ(texts.back(), "[NativeMessagingHost] Stopping service...");
}

TEST_F(HostEndToEnd, FatalErrorEndsWithMinusOneAndItsLines) {
  EchoHost host(home_.Path(), 60'000, 60'000, 600'000);
  ASSERT_TRUE(host.WriteFrame(R"({"action":"fatal","text":"cannot go on"})"));
  EXPECT_EQ(host.WaitExit(), 255);
  auto texts = LogTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Fatal Error: cannot go on", "Native host process cannot continue.",
                                      "Exiting..."}));
}

TEST_F(HostEndToEnd, EndOfInputIsNoErrorAndTheHostStaysUntilThePingFails) {
  EchoHost host(home_.Path(), 100, 60'000, 600'000);
  host.CloseInput();
  ASSERT_TRUE(host.ReadFrame(10s));  // still pinging
  EXPECT_EQ(host.WaitExit(300ms), std::nullopt);
  host.CloseOutput();
  EXPECT_EQ(host.WaitExit(), 0);
  EXPECT_FALSE(Logged("Error: Invalid native message received (failed to decode)"));
}

}  // namespace
}  // namespace velnor::host
