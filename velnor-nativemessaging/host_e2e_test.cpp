// Starts the echo host as a child process and speaks native-messaging frames
// to it over pipes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nativemessaging/json_record.h"
#include "velnor-core/testing/temp_dir.h"

extern char** environ;

namespace velnor::host {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

std::string Frame(std::string_view body, uint32_t length) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; i++) f[i] = static_cast<char>(length >> (8 * i));
  return f + std::string(body);
}
std::string Frame(std::string_view body) { return Frame(body, static_cast<uint32_t>(body.size())); }

class ChildHost {
 public:
  // Periods in milliseconds: ping, inactivity tick, inactivity limit.
  ChildHost(const std::string& home, int ping_ms, int tick_ms, int limit_ms, bool debug = false) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {VELNOR_ECHO_HOST, std::to_string(ping_ms), std::to_string(tick_ms),
                                     std::to_string(limit_ms), debug ? "debug" : "plain"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"HOME=" + home};
    for (char** e = environ; *e; e++) {
      std::string_view v(*e);
      if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0) continue;
      env_text.emplace_back(v);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, VELNOR_ECHO_HOST, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    started_ = Steady::now();
  }

  ~ChildHost() {
    CloseInput();
    CloseOutput();
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Running() const { return pid_ > 0; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t k = write(to_child_, bytes.data() + done, bytes.size() - done);
      if (k <= 0) return false;
      done += static_cast<size_t>(k);
    }
    return true;
  }

  // The next frame's body, or nullopt at a timeout or the end of output.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout = 10s) {
    auto until = Steady::now() + timeout;
    std::string header;
    if (!ReadExactly(header, 4, until)) return std::nullopt;
    uint32_t n = 0;
    for (int i = 0; i < 4; i++) n |= uint32_t{static_cast<uint8_t>(header[i])} << (8 * i);
    std::string body;
    if (!ReadExactly(body, n, until)) return std::nullopt;
    return body;
  }

  // Exactly n bytes as they came, or nullopt.
  std::optional<std::string> ReadRaw(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::string out;
    if (!ReadExactly(out, n, Steady::now() + timeout)) return std::nullopt;
    return out;
  }

  // The next frame that is not a keep-alive.
  std::optional<std::string> ReadAnswer(std::chrono::milliseconds timeout = 10s) {
    for (;;) {
      auto body = ReadFrame(timeout);
      if (!body || *body != R"({"ping":1})") return body;
    }
  }

  void CloseInput() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
  }
  void CloseOutput() {
    if (from_child_ >= 0) close(from_child_);
    from_child_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }

  // The exit status, or nullopt when the child still runs after the timeout
  // (or ended through a signal: that is -2).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s) {
    auto until = Steady::now() + timeout;
    while (!status_) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
        ended_ = Steady::now();
        break;
      }
      if (Steady::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
    return status_;
  }
  std::chrono::milliseconds Lifetime() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  }

 private:
  bool ReadExactly(std::string& out, size_t n, Steady::time_point until) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count();
      if (left <= 0) return false;
      pollfd p{from_child_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      ssize_t k = read(from_child_, out.data() + got, n - got);
      if (k <= 0) return false;
      got += static_cast<size_t>(k);
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::optional<int> status_;
  Steady::time_point started_, ended_;
};

class HostEndToEnd : public ::testing::Test {
 protected:
  std::string LogPath() const {
    return home_.Path() + "/.local/share/Velnor/Core Services/var/log/velnorflux.test_echo_host.log";
  }
  // The texts of the log lines, without their times.
  std::vector<std::string> LogTexts() const {
    std::ifstream in(LogPath());
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
      auto at = line.find(": ");
      texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return texts;
  }
  bool Logged(const std::string& text) const {
    for (const auto& t : LogTexts())
      if (t == text) return true;
    return false;
  }
  testing::TempDir home_;
};

TEST_F(HostEndToEnd, FramesBothWaysAndBadFramesAreSkipped) {
  ChildHost host(home_.Path(), 60'000, 60'000, 600'000);
  ASSERT_TRUE(host.Running());
  ASSERT_TRUE(host.Send(Frame(R"({"action":"echo","count":1,"text":"<a&b>"})")));
  EXPECT_EQ(host.ReadAnswer(), R"({"action":"echo","count":1,"text":"\u003ca\u0026b\u003e"})");

  // Not JSON, zero length, wrong kind, then a good frame split over writes.
  ASSERT_TRUE(host.Send(Frame("xyz") + Frame("", 0) + Frame(R"({"action":7})")));
  std::string good = Frame(R"({"ACTION":"echo","text":"after"})");
  ASSERT_TRUE(host.Send(good.substr(0, 2)));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(host.Send(good.substr(2)));
  EXPECT_EQ(host.ReadAnswer(), R"({"action":"echo","count":0,"text":"after"})");

  ASSERT_TRUE(host.Send(Frame(R"({"action":"exit"})")));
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
  ChildHost host(home_.Path(), 60'000, 60'000, 600'000);
  const uint32_t big = (64u << 20) + 1;
  std::string frame = Frame(std::string(big, ' '), big);
  std::thread writer([&] { host.Send(frame + Frame(R"({"action":"echo","text":"next"})")); });
  EXPECT_EQ(host.ReadAnswer(30s), R"({"action":"echo","count":0,"text":"next"})");
  writer.join();
}

TEST_F(HostEndToEnd, ConcurrentSendersNeverInterleaveFrames) {
  ChildHost host(home_.Path(), 5, 60'000, 600'000);  // pings all the while too
  const int per_sender = 60;
  ASSERT_TRUE(host.Send(Frame(R"({"action":"burst","count":)" + std::to_string(per_sender) + "}")));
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
  ChildHost host(home_.Path(), 300, 60'000, 600'000);
  EXPECT_EQ(host.ReadRaw(14), std::string("\x0a\x00\x00\x00{\"ping\":1}", 14));  // a keep-alive: the host is up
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
      ChildHost host(home.Path(), 60'000, 60'000, 600'000, debug);
      ASSERT_TRUE(host.Send(Frame(R"({"action":"echo"})")));
      ASSERT_TRUE(host.ReadAnswer());  // running, signal task set up
      host.Signal(sig);
      EXPECT_EQ(host.WaitExit(), 0) << strsignal(sig);
      std::ifstream in(home.Path() + "/.local/share/Velnor/Core Services/var/log/velnorflux.test_echo_host.log");
      std::string log((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(log.find("Received shutdown signal") != std::string::npos, debug) << log;
      if (debug) {
        EXPECT_NE(log.find("[NativeMessagingHost] Received shutdown signal\n"), std::string::npos);
        EXPECT_NE(log.find("[NativeMessagingHost] Stopping service...\n"), std::string::npos);
        // Standard error went to its own log file.
        EXPECT_TRUE(std::ifstream(home.Path() +
                                  "/.local/share/Velnor/Core Services/var/log/velnorflux.test_echo_host-stderr.log")
                        .good());
      }
    }
  }
}

TEST_F(HostEndToEnd, IdleHostEndsAtItsLimit) {
  ChildHost host(home_.Path(), 60'000, 50, 400);
  EXPECT_EQ(host.WaitExit(), 0);
  EXPECT_GE(host.Lifetime(), 400ms);
  EXPECT_LT(host.Lifetime(), 400ms + 2s);
  auto texts = LogTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "[NativeMessagingHost] Inactivity timeout reached");
  EXPECT_EQ(texts.back(), "[NativeMessagingHost] Stopping service...");
}

TEST_F(HostEndToEnd, FatalErrorEndsWithMinusOneAndItsLines) {
  ChildHost host(home_.Path(), 60'000, 60'000, 600'000);
  ASSERT_TRUE(host.Send(Frame(R"({"action":"fatal","text":"cannot go on"})")));
  EXPECT_EQ(host.WaitExit(), 255);
  auto texts = LogTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Fatal Error: cannot go on", "Native host process cannot continue.",
                                      "Exiting..."}));
}

TEST_F(HostEndToEnd, EndOfInputIsNoErrorAndTheHostStaysUntilThePingFails) {
  ChildHost host(home_.Path(), 100, 60'000, 600'000);
  host.CloseInput();
  ASSERT_TRUE(host.ReadFrame());  // still pinging
  EXPECT_EQ(host.WaitExit(300ms), std::nullopt);
  host.CloseOutput();
  EXPECT_EQ(host.WaitExit(), 0);
  EXPECT_FALSE(Logged("Error: Invalid native message received (failed to decode)"));
}

}  // namespace
}  // namespace velnor::host
