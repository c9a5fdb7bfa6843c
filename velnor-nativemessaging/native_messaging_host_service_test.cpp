#include "velnor-nativemessaging/native_messaging_host_service.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "velnor-core/folders.h"
#include "velnor-core/testing/fake_clock.h"
#include "velnor-core/testing/log_texts.h"
#include "velnor-core/testing/temp_dir.h"
#include "velnor-nativemessaging/stderr_redirect.h"

namespace velnor::host {
namespace {

namespace fs = std::filesystem;
namespace nm = nativemessaging;
using namespace std::chrono_literals;

std::string Frame(std::string_view body, uint32_t length) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; i++) f[i] = static_cast<char>(length >> (8 * i));
  return f + std::string(body);
}
std::string Frame(std::string_view body) { return Frame(body, static_cast<uint32_t>(body.size())); }

struct TestMessage : ServiceMessageRecord<TestMessage> {
  std::string Action;
  int64_t Speed = 0;
  Clock::time_point received{};
  static constexpr auto kJsonFields =
      std::make_tuple(json::Field("action", &TestMessage::Action), json::Field("speed", &TestMessage::Speed));
  bool IsEmpty() const override { return Action.empty(); }
  Clock::time_point ReceivedTime() const override { return received; }
  void SetReceivedTime(Clock::time_point t) override { received = t; }
};

struct Answer {
  std::string Action;
  double Value = 0;
  static constexpr auto kJsonFields =
      std::make_tuple(json::Field("action", &Answer::Action), json::Field("value", &Answer::Value));
};

// A writer that always fails with the given text.
class FailingWriter : public nm::Writer {
 public:
  explicit FailingWriter(std::string text) : err_(Error::New(std::move(text))) {}
  Result<size_t> Write(const uint8_t*, size_t) override { return {0, err_}; }

 private:
  Error err_;
};

// Records exit statuses instead of ending the test.
class ExitRecorder {
 public:
  std::function<void(int)> Handler() {
    return [this](int code) {
      std::lock_guard lock(mu_);
      codes_.push_back(code);
      cv_.notify_all();
    };
  }
  // The first status, waiting up to the timeout; nullopt when none came.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return !codes_.empty(); })) return std::nullopt;
    return codes_.front();
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return codes_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> codes_;
};

class HostServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetApplicationRootDir(root_.Path()); }
  void TearDown() override {
    service_.reset();
    SetApplicationRootDir("");
  }

  HostServiceOptions Options() {
    HostServiceOptions o;
    o.input = &input_;
    o.output = &output_;
    o.LogTick = 5ms;
    o.ClientPingPeriod = 1h;
    o.InactivityCheckPeriod = 1h;
    o.EndOfInputPause = 0ms;
    o.exit = exits_.Handler();
    o.block_signals = false;
    return o;
  }

  NativeMessagingHostService& Make(HostServiceOptions o, bool debug = false, bool trace = false) {
    service_ = NewNativeMessagingHostService("test_host", debug, trace, std::move(o));
    return *service_;
  }

  std::string LogPath() const { return root_.Path() + "/Core Services/var/log/velnorflux.test_host.log"; }

  std::vector<std::string> LogTexts() const { return testing::LogFileTexts(LogPath()); }

  // Waits until the log file holds the text as a line.
  bool WaitForLogLine(const std::string& text, std::chrono::milliseconds timeout = 5s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& t : LogTexts())
        if (t == text) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  testing::TempDir root_;
  nm::MemoryReader input_{""};
  nm::MemoryWriter output_;
  ExitRecorder exits_;
  std::unique_ptr<NativeMessagingHostService> service_;
};

TEST_F(HostServiceTest, LogFileAppearsOnlyOnceSomethingIsLogged) {
  auto& s = Make(Options());
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(fs::exists(LogPath()));
  s.LogString("  first\nline  ");
  ASSERT_TRUE(WaitForLogLine("first; line"));
  std::ifstream in(LogPath());
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("-"), std::string::npos);  // day-month-year
  EXPECT_EQ(line.substr(line.size() - 13), ": first; line");
}

TEST_F(HostServiceTest, FullQueueDropsNewMessages) {
  auto o = Options();
  o.LogTick = 300ms;
  auto& s = Make(o);
  for (int i = 0; i <= 2000; i++) s.LogString("m" + std::to_string(i));
  ASSERT_TRUE(WaitForLogLine("m1999"));
  auto texts = LogTexts();
  EXPECT_EQ(texts.size(), 2000u);
  EXPECT_EQ(texts.front(), "m0");
  EXPECT_EQ(texts.back(), "m1999");
}

TEST_F(HostServiceTest, DecoderErrorsAreCutAt45Bytes) {
  auto& s = Make(Options());
  s.LogDecoderError(Error::New(std::string(45, 'a')));
  s.LogDecoderError(Error::New(std::string(45, 'b') + "c"));
  s.FlushLogMsgChannel();  // nothing open yet: discarded
  s.LogDecoderError(Error::New(std::string(45, 'd')));
  s.LogDecoderError(Error::New(std::string(45, 'e') + "f"));
  EXPECT_TRUE(WaitForLogLine("Error: Decoder: " + std::string(45, 'd')));
  EXPECT_TRUE(WaitForLogLine("Error: Deocder (truncated): " + std::string(45, 'e')));
  EXPECT_EQ(LogTexts().size(), 2u);
}

TEST_F(HostServiceTest, ReceiveStampsDecodesSkipsAndEnds) {
  input_ = nm::MemoryReader(Frame(R"({"ACTION":"go","speed":3})") + Frame(R"({"ping":1})") + Frame("xyz") +
                                Frame("", 0) + Frame(R"({"speed":"fast"})") + Frame(R"({"action":"last"})"),
                            3);
  testing::FakeClock clock(Clock::time_point{} + 100s);
  auto o = Options();
  o.clock = &clock;
  auto& s = Make(o);
  s.LastMessageReceived = Clock::time_point{} + 1s;

  TestMessage m;
  ASSERT_FALSE(s.Receive(m));
  EXPECT_EQ(m.Action, "go");
  EXPECT_EQ(m.Speed, 3);
  EXPECT_EQ(m.received, clock.Now());
  EXPECT_EQ(s.LastMessageReceived.Get(), clock.Now());

  clock.Advance(5s);
  TestMessage empty;
  ASSERT_FALSE(s.Receive(empty));  // decoded, empty: not stamped, no activity
  EXPECT_EQ(empty.received, Clock::time_point{});
  EXPECT_EQ(s.LastMessageReceived.Get(), clock.Now() - 5s);

  TestMessage bad;
  Error err = s.Receive(bad);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().substr(err.Text().size() - 3), "xyz");
  EXPECT_TRUE(s.Receive(bad).Is(nm::ErrInvalidMessageSize));
  EXPECT_TRUE(s.Receive(bad));  // wrong kind

  TestMessage last;
  ASSERT_FALSE(s.Receive(last));
  EXPECT_EQ(last.Action, "last");

  for (int i = 0; i < 3; i++) {
    TestMessage after;
    EXPECT_FALSE(s.Receive(after));
    EXPECT_TRUE(after.IsEmpty());
  }
  EXPECT_EQ(s.LastMessageReceived.Get(), clock.Now());

  ASSERT_TRUE(WaitForLogLine("Error: Invalid native message received (failed to decode)"));
  int invalid = 0;
  for (const auto& t : LogTexts()) invalid += t == "Error: Invalid native message received (failed to decode)";
  EXPECT_EQ(invalid, 3);
  EXPECT_TRUE(WaitForLogLine("Error: Decoder: Invalid message size"));
}

TEST_F(HostServiceTest, TraceLogsMessagesBothWays) {
  input_ = nm::MemoryReader(Frame(R"({"action":"go"})"));
  auto& s = Make(Options(), true, true);
  TestMessage m;
  ASSERT_FALSE(s.Receive(m));
  ASSERT_FALSE(s.Send(Answer{"a", 1}));
  EXPECT_TRUE(WaitForLogLine(R"(Received Message: {"action":"go","speed":0})"));
  EXPECT_TRUE(WaitForLogLine(R"(Sending Response: {"action":"a","value":1})"));
}

TEST_F(HostServiceTest, SendWritesOneFrameAndStampsTheTime) {
  testing::FakeClock clock(Clock::time_point{} + 7s);
  auto o = Options();
  o.clock = &clock;
  auto& s = Make(o);
  ASSERT_FALSE(s.Send(Answer{"<x>", 0.25}));
  ASSERT_EQ(output_.Calls().size(), 1u);
  EXPECT_EQ(output_.Calls()[0], Frame(R"({"action":"\u003cx\u003e","value":0.25})"));
  EXPECT_EQ(s.LastMessageSent.Get(), clock.Now());

  clock.Advance(1s);
  Error err = s.Send(Answer{"nan", std::nan("")});
  EXPECT_TRUE(err);
  EXPECT_EQ(output_.Calls().size(), 1u);
  EXPECT_EQ(s.LastMessageSent.Get(), clock.Now() - 1s);
  EXPECT_TRUE(WaitForLogLine("Error encoding response: " + err.Text()));
}

// A browser closes the port on a message over 1 MiB, so such a response is
// refused and logged, and the channel stays open for the next one.
TEST_F(HostServiceTest, ResponsesOverTheBrowsersLimitAreRefused) {
  auto& s = Make(Options());
  const std::string quote = R"({"action":"","value":0})";
  const size_t fits = nm::kMaxResponseSize - quote.size();
  ASSERT_FALSE(s.Send(Answer{std::string(fits, 'a'), 0}));
  ASSERT_EQ(output_.Calls().size(), 1u);
  // Escaping counts: each "<" takes six bytes on the wire.
  Error err = s.Send(Answer{std::string(fits / 6 + 1, '<'), 0});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(nm::ErrResponseTooLarge));
  EXPECT_EQ(output_.Calls().size(), 1u);
  EXPECT_TRUE(WaitForLogLine("Error encoding response: " + err.Text()));
  EXPECT_FALSE(s.Send(Answer{"next", 1}));
  EXPECT_EQ(output_.Calls().size(), 2u);
}

TEST_F(HostServiceTest, ConcurrentSendsNeverInterleave) {
  auto& s = Make(Options());
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; t++) {
    senders.emplace_back([&s, t] {
      for (int i = 0; i < 200; i++) ASSERT_FALSE(s.Send(Answer{std::string(50 + t, 'a' + t), double(i)}));
    });
  }
  for (auto& t : senders) t.join();
  auto calls = output_.Calls();
  ASSERT_EQ(calls.size(), 1600u);
  for (const auto& c : calls) {
    nm::MemoryReader r(c);
    Answer a;
    ASSERT_FALSE(nm::Decode(r, a, nm::ByteOrder::kLittleEndian));
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST_F(HostServiceTest, ClosedChannelOnSend) {
  for (bool debug : {false, true}) {
    FailingWriter closed("write fd 1: the pipe has been closed");
    auto o = Options();
    o.output = &closed;
    auto& s = Make(o, debug);
    EXPECT_TRUE(s.Send(Answer{}));
    if (debug) {
      EXPECT_EQ(exits_.Wait(), -1);
      EXPECT_TRUE(WaitForLogLine("Fatal Error: Detected client-end closed. Exiting..."));
    } else {
      EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
      EXPECT_TRUE(WaitForLogLine("Error encoding response: write fd 1: the pipe has been closed"));
    }
    service_.reset();
  }
}

TEST_F(HostServiceTest, SignalTaskAndTasksStopWithTheService) {
  auto o = Options();
  o.ClientPingPeriod = 5ms;
  auto& s = Make(o);
  s.SetupProcessSignalCapture();
  s.Init();
  s.Init();  // a second start changes nothing
  std::this_thread::sleep_for(20ms);
  service_.reset();  // joins every task, the signal task included
  EXPECT_EQ(exits_.Count(), 0u);
}

TEST_F(HostServiceTest, GetLockGivesOneLockPerName) {
  auto& s = Make(Options());
  std::mutex* seen[2] = {};
  std::thread a([&] { seen[0] = &s.GetLock("ScanStopStart"); });
  std::thread b([&] { seen[1] = &s.GetLock("ScanStopStart"); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[0], &s.GetLock("Other"));
}

TEST_F(HostServiceTest, PingsUntilTheChannelCloses) {
  auto o = Options();
  o.ClientPingPeriod = 5ms;
  auto& s = Make(o);
  s.Init();
  auto until = std::chrono::steady_clock::now() + 5s;
  while (output_.Calls().size() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  auto calls = output_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::string("\x0a\x00\x00\x00{\"ping\":1}", 14));
  EXPECT_EQ(s.LastMessageSent.Get(), Clock::time_point{});  // keep-alives are not sends

  output_.FailWith(Error::New("write fd 1: the pipe has been closed"));
  EXPECT_EQ(exits_.Wait(), 0);
  EXPECT_TRUE(WaitForLogLine("Detected client-end closed. Exiting..."));
  auto texts = LogTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Error encoding response: write fd 1: the pipe has been closed");
}

TEST_F(HostServiceTest, PingFailingOtherwiseKeepsRunning) {
  FailingWriter broken("write fd 1: input/output error");
  auto o = Options();
  o.output = &broken;
  o.ClientPingPeriod = 5ms;
  auto& s = Make(o);
  s.Init();
  EXPECT_TRUE(WaitForLogLine("Error encoding response: write fd 1: input/output error"));
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  service_.reset();  // its ping task writes to `broken`, which goes first otherwise
}

class InactivityTest : public HostServiceTest {
 protected:
  NativeMessagingHostService& Start() {
    auto o = Options();
    o.clock = &clock_;
    o.InactivityCheckPeriod = 2ms;
    auto& s = Make(o);
    s.Init();
    return s;
  }
  // Steady time since boot; the calendar in 2026.
  testing::FakeClock clock_{Clock::time_point{} + 1000s, Clock::wall_time_point{} + 493'000h};
};

TEST_F(InactivityTest, EndsAfterTheLimitWithoutMessages) {
  Start();
  clock_.Advance(600s);  // not more than the limit yet
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  clock_.Advance(1ms);
  EXPECT_EQ(exits_.Wait(), 0);
  EXPECT_TRUE(WaitForLogLine("[NativeMessagingHost] Inactivity timeout reached"));
  EXPECT_TRUE(WaitForLogLine("[NativeMessagingHost] Stopping service..."));
}

TEST_F(InactivityTest, AMessageKeepsTheHostAlive) {
  input_ = nm::MemoryReader(Frame(R"({"action":"go"})"));
  auto& s = Start();
  clock_.Advance(599s);
  TestMessage m;
  ASSERT_FALSE(s.Receive(m));
  clock_.Advance(2s);  // 601 s after start, 2 s after the message
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  clock_.Advance(600s);
  EXPECT_EQ(exits_.Wait(), 0);
}

TEST_F(InactivityTest, TheIdleTestCanPostponeTheEnd) {
  auto& s = Start();
  std::atomic<bool> idle{false};
  std::atomic<int> asked{0};
  s.CheckServiceInactive = [&] {
    asked++;
    return idle.load();
  };
  clock_.Advance(3600s);
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  EXPECT_GT(asked.load(), 1);  // asked again at every tick
  for (const auto& t : LogTexts()) EXPECT_NE(t, "[NativeMessagingHost] Inactivity timeout reached");
  idle = true;
  EXPECT_EQ(exits_.Wait(), 0);
}

// The date being set (back 5 minutes, then forward 600 s) neither ends nor
// keeps the host: the limit counts steady time. Log lines carry the calendar.
TEST_F(InactivityTest, SteppedWallClockLeavesTheLimitAndStampsTheLog) {
  const Clock::wall_time_point calendar = clock_.WallNow();
  auto& s = Start();
  clock_.StepWall(-5min);
  s.LogString("after the step back");
  clock_.Advance(300s);
  clock_.StepWall(600s);
  s.LogString("after the step forward");
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  clock_.Advance(300s);  // 600 s of steady time since the start
  EXPECT_EQ(exits_.Wait(50ms), std::nullopt);
  clock_.Advance(1ms);
  EXPECT_EQ(exits_.Wait(), 0);
  ASSERT_TRUE(WaitForLogLine("[NativeMessagingHost] Inactivity timeout reached"));

  std::ifstream in(LogPath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], FormatLogLine({calendar - 5min, "after the step back", {}}));
  EXPECT_EQ(lines[1], FormatLogLine({calendar + 600s, "after the step forward", {}}));
}

TEST_F(HostServiceTest, FatalErrorReachesTheLogEvenBeforeItOpened) {
  auto o = Options();
  o.LogTick = 1h;  // the logging task never gets to open the file
  auto& s = Make(o);
  s.ExitWithError("broken");
  EXPECT_EQ(exits_.Wait(), -1);
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{"Fatal Error: broken", "Native host process cannot continue.", "Exiting..."}));
}

TEST_F(HostServiceTest, AFatalErrorKeepsItsStatusWhenNoLogFolderCanBeMade) {
  std::ofstream(root_.Path() + "/blocker") << "a file, not a folder";
  SetApplicationRootDir(root_.Path() + "/blocker/Velnor");
  auto o = Options();
  o.LogTick = 1h;
  auto& s = Make(o);
  s.ExitWithError("broken");
  EXPECT_EQ(exits_.Wait(), -1);  // the lines are lost, the status is not
}

TEST_F(HostServiceTest, TheFirstOfConcurrentExitsWins) {
  auto& s = Make(Options());
  std::vector<std::thread> t;
  for (int i = 0; i < 4; i++) t.emplace_back([&s, i] { s.Exit(i); });
  for (auto& x : t) x.join();
  EXPECT_EQ(exits_.Count(), 1u);
}

TEST_F(HostServiceTest, ProfilesWriteTheirFilesAndExitStopsThem) {
  auto& s = Make(Options());
  s.StartCPUProfile();
  s.StartMemoryProfile();
  volatile double x = 0;
  for (int i = 0; i < 5'000'000; i++) x = x + i;
  s.Exit(0);
  EXPECT_EQ(exits_.Wait(), 0);
  std::string var = root_.Path() + "/Core Services/var/";
  EXPECT_GT(fs::file_size(var + "cpu.prof"), 0u);
  EXPECT_NE(testing::ReadFile(var + "mem.prof").find("<malloc"), std::string::npos);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Starting CPU profiling...", "Starting memory profiling...",
                                                  "Stopping CPU profiling...", "Stopping memory profiling..."}));
}

TEST_F(HostServiceTest, ProfileFilesThatCannotBeMadeAreLoggedAndNothingStarts) {
  auto& s = Make(Options());
  std::string var = GetWorkDir();
  fs::create_directory(var + "/cpu.prof");  // a folder where the file should go
  fs::create_directory(var + "/mem.prof");
  s.StartCPUProfile();
  s.StartMemoryProfile();
  s.Exit(0);  // nothing to stop
  EXPECT_EQ(exits_.Wait(), 0);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Starting CPU profiling...", "Could not create CPU profile: Is a directory",
                                                  "Starting memory profiling...",
                                                  "Could not create memory profile: Is a directory"}));
}

// The process really ends: these run in a child of their own.
class HostServiceExitDeathTest : public HostServiceTest {
 protected:
  void SetUp() override {
    HostServiceTest::SetUp();
    // Forked without a new start, so the child logs into this test's folder;
    // no thread runs yet when it forks.
    GTEST_FLAG_SET(death_test_style, "fast");
  }
  HostServiceOptions RealExit() {
    auto o = Options();
    o.exit = nullptr;
    o.ClientPingPeriod = 1ms;  // tasks busy all the while
    o.InactivityCheckPeriod = 1ms;
    return o;
  }
};

TEST_F(HostServiceExitDeathTest, TheFirstExitEndsTheProcessWithoutStaticDestructors) {
  EXPECT_EXIT(
      {
        // Exit handlers and static destructors run at a normal end; here they
        // must not, since the service's tasks still run.
        atexit([] { _exit(9); });
        auto& s = Make(RealExit());
        s.Init();
        s.LogString("before the end");
        std::vector<std::thread> t;
        for (int i = 0; i < 8; i++) t.emplace_back([&s] { s.Exit(0); });
        for (auto& x : t) x.join();  // never returns: one Exit ends the process
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"before the end"});  // drained before the end
}

TEST_F(HostServiceExitDeathTest, ExitWithErrorEndsWithMinusOne) {
  EXPECT_EXIT(
      {
        auto& s = Make(RealExit());
        s.Init();
        s.ExitWithError("no way on");
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Fatal Error: no way on", "Native host process cannot continue.",
                                                  "Exiting..."}));
}

TEST(RedirectStderrDeathTest, AFailureEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RedirectStderr(nullptr), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} Failed to redirect stderr to file: invalid argument\n$");
}

}  // namespace
}  // namespace velnor::host
