// The real velnor-native-video binary, spoken to over pipes the way the
// browser does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "nativemessaging/base64.h"
#include "tools/frame_player.h"
#include "velnor-native-video/e2e/running_video_host.h"

namespace velnor::video::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kPause =
    R"({"speed":0,"SVID":"","STATS":null,"debugFrameData":"","debugFrameWidth":0,"debugFrameHeight":0})";

double Millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Plays the rendered scene to the host at its frame rate; gives the moment
// the last frame went out.
Steady::time_point PlayScene(RunningVideoHost& host, const std::string& svid, Steady::duration length,
                             bool raw = false) {
  tools::FrameSource scene;
  // Every frame that is due before `length` has passed.
  const auto frames = static_cast<long>(std::ceil(std::chrono::duration<double>(length).count() * scene.Fps()));
  // A refused frame fails the test; the rest of the scene still goes out.
  auto send = [&](const std::string& body) {
    EXPECT_TRUE(host.Send(body));
    return true;
  };
  return tools::Play(scene, frames, svid, raw, send).last;
}

void ShutDown(RunningVideoHost& host) {
  ASSERT_TRUE(host.Send(R"({"SHUTDOWN":true})"));
  EXPECT_EQ(host.Wait(milliseconds(5000)), 0);
}

bool IsPause(const Arrival& a) { return a.body == kPause; }

TEST(VideoHostE2E, OnePauseCommandAboutHalfASecondAfterStart) {
  RunningVideoHost host;
  // Generous bounds: a loaded machine (or a sanitizer build) starts slowly.
  std::this_thread::sleep_for(milliseconds(2500));
  auto commands = host.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].body, kPause);
  EXPECT_EQ(commands[0].body.size(), 95u);
  const double at = Millis(commands[0].at - host.Started());
  EXPECT_GT(at, 400);
  EXPECT_LT(at, 2000);
  ShutDown(host);
}

TEST(VideoHostE2E, SpeedCommandsWhileFramesFlowThenOnePause) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw RGBA frames" : "JPEG frames");
    RunningVideoHost host;
    ASSERT_TRUE(host.WaitForCommands(1, milliseconds(2000)));  // the start-up pause
    const auto first = Steady::now();
    const auto last = PlayScene(host, "tab-1", seconds(3), raw);
    auto during = host.CommandsSince(first);
    ASSERT_GE(during.size(), 4u);
    Steady::time_point previous = first;
    bool analysed = false;
    for (const auto& c : during) {
      EXPECT_EQ(c.json["SVID"], "tab-1") << c.body;
      EXPECT_LT(Millis(c.at - previous), 1500) << "a gap in the speed updates";
      previous = c.at;
      if (!analysed && c.json["STATS"].is_null()) {
        // A tick between the first frame's arrival and its analysis repeats
        // the stream's starting speed.
        EXPECT_EQ(c.json["speed"], 0) << c.body;
        continue;
      }
      analysed = true;
      ASSERT_TRUE(c.json["STATS"].is_object()) << c.body;
      for (const char* key : {"FPS", "FPT", "FRPT", "FOPFPT"}) EXPECT_TRUE(c.json["STATS"][key].is_number()) << key;
      EXPECT_TRUE(c.json["STATS"]["FTM"] == "Fast" || c.json["STATS"]["FTM"] == "LowPower") << c.body;
      double speed = c.json["speed"].get<double>();
      EXPECT_TRUE(speed == -1 || (speed >= 1 && speed <= 10)) << c.body;
    }
    EXPECT_TRUE(analysed);

    std::this_thread::sleep_for(milliseconds(3500));
    auto after = host.CommandsSince(last + milliseconds(1));
    std::vector<Arrival> pauses;
    for (const auto& c : after)
      if (IsPause(c)) pauses.push_back(c);
    ASSERT_EQ(pauses.size(), 1u);
    const double pausedAfter = Millis(pauses[0].at - last);
    EXPECT_GT(pausedAfter, 1900);
    EXPECT_LT(pausedAfter, 3000);
    EXPECT_EQ(after.back().body, kPause) << "nothing after the pause";
    ShutDown(host);
  }
}

TEST(VideoHostE2E, AnotherSourceTakesOverTwoSecondsAfterTheFirstStops) {
  RunningVideoHost host;
  const auto aLast = PlayScene(host, "a", seconds(1));
  PlayScene(host, "b", milliseconds(3500));
  bool sawB = false;
  for (const auto& c : host.Commands()) {
    if (c.json["SVID"] != "b") continue;
    sawB = true;
    EXPECT_GT(Millis(c.at - aLast), 1900) << "b took over too early";
  }
  EXPECT_TRUE(sawB);
  ShutDown(host);
}

TEST(VideoHostE2E, ResetPausesAndANewAnalysisStarts) {
  RunningVideoHost host;
  PlayScene(host, "a", seconds(1));
  const auto reset = Steady::now();
  ASSERT_TRUE(host.Send(R"({"RESET":true,"SVID":"a"})"));
  std::this_thread::sleep_for(milliseconds(1000));
  // A command already on its way when the reset went out may come first;
  // then one pause and nothing more.
  auto after = host.CommandsSince(reset);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().body, kPause);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), IsPause), 1);
  EXPECT_LE(after.size(), 2u);
  const auto again = Steady::now();
  PlayScene(host, "a", seconds(1));
  auto resumed = host.CommandsSince(again);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.back().json["SVID"], "a");
  ShutDown(host);
}

TEST(VideoHostE2E, MalformedFramesAreSurvivedAndLogged) {
  RunningVideoHost host;
  ASSERT_TRUE(host.SendRaw(std::string("\0\0\0\0", 4)));  // zero length
  // Above the 64 MiB limit: refused without being kept, and skipped.
  const uint32_t oversize = (64u << 20) + 1;
  ASSERT_TRUE(host.SendRaw(tools::FrameBytes(std::string(oversize, ' '))));
  ASSERT_TRUE(host.Send("this is not JSON"));
  // Broken JSON before a flag: the flag is not acted upon; a null body is no fault.
  ASSERT_TRUE(host.Send(R"({"x": [}, "SHUTDOWN":true})"));
  ASSERT_TRUE(host.Send("null\n"));
  ASSERT_TRUE(host.Send(R"({"frameData":"data:image/jpeg;base64,@@@@","SVID":"m"})"));
  ASSERT_TRUE(host.Send(R"({"frameData":"AAAAAAAA","frameWidth":640,"frameHeight":360,"SVID":"m"})"));
  ASSERT_TRUE(host.Send(R"({"frameDataArray":[1,2,3,4],"frameWidth":100000,"frameHeight":100000,"SVID":"m"})"));
  ASSERT_TRUE(host.Send(R"({"frameDataArray":[1,2,3,4],"frameWidth":-1,"frameHeight":1,"SVID":"m"})"));
  // 62 KB of PNG that would take gigabytes to analyse.
  std::vector<uint8_t> huge;
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(8000, 8000, CV_8UC1, cv::Scalar(90)), huge));
  std::string url = "data:image/png;base64,";
  json::AppendBase64(url, huge.data(), huge.size());
  ASSERT_TRUE(host.Send(R"({"frameData":")" + url + R"(","SVID":"m"})"));
  const auto good = Steady::now();
  PlayScene(host, "m", seconds(1));
  ASSERT_TRUE(host.WaitForCommands(2, milliseconds(1000)));
  EXPECT_FALSE(host.CommandsSince(good).empty()) << "the host stopped answering";
  ShutDown(host);
  const std::string log = host.LogFileText();
  EXPECT_NE(log.find("Error: Invalid native message received (failed to decode)"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Decoder: Invalid message size\n"), std::string::npos) << log;
  // The zero length, the oversize frame, the text and the broken JSON; not the null body.
  size_t undecodable = 0;
  for (size_t at = 0; (at = log.find("(failed to decode)", at)) != std::string::npos; at++) undecodable++;
  EXPECT_EQ(undecodable, 4u) << log;
  EXPECT_NE(log.find("Invalid message size: 67108865 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("[VideoHost] Frame dropped: frame data is not valid base64"), std::string::npos) << log;
  EXPECT_NE(log.find("[VideoHost] Frame not analysed"), std::string::npos) << log;
  EXPECT_NE(log.find("[VideoHost] Picture not analysed: picture could not be decoded: its declared 8000x8000 pixels"),
            std::string::npos)
      << log;
}

TEST(VideoHostE2E, ClosedOutputEndsTheHostWithStatusZeroWithinAPingPeriod) {
  RunningVideoHost host;
  PlayScene(host, "c", milliseconds(500));
  EXPECT_TRUE(host.Alive());
  const auto closed = Steady::now();
  host.CloseOutput();
  auto status = host.Wait(milliseconds(17000));  // within one keep-alive period
  ASSERT_TRUE(status.has_value()) << "the host did not notice its closed output";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(Millis(Steady::now() - closed), 16000);
  const std::string log = host.LogFileText();
  EXPECT_NE(log.find("Detected client-end closed. Exiting..."), std::string::npos) << log;
}

std::string ClipPath() {
  if (const char* p = std::getenv("VELNOR_TEST_CLIP")) return p;
  return (std::filesystem::path(VELNOR_SOURCE_DIR) / ".." / "shared" / "data" / "vtest.avi").string();
}

TEST(VideoHostE2E, RealClipGivesOnlyValidSpeeds) {
  const std::string clip = ClipPath();
  if (!std::filesystem::exists(clip)) GTEST_SKIP() << "no clip at " << clip;
  std::string error;
  // A rate of 200 or more is taken for broken metadata here: 25 a second.
  auto video = tools::FrameSource::OpenVideo(clip, &error, 200);
  ASSERT_TRUE(video) << error;
  RunningVideoHost host;
  const auto start = Steady::now();
  // 15 seconds of the clip at its own rate.
  const auto played = tools::Play(*video, static_cast<long>(15 * video->Fps()), "clip", false,
                                  [&](const std::string& body) { return host.Send(body); });
  ASSERT_FALSE(played.refused);
  ASSERT_GT(played.sent, 50);
  std::this_thread::sleep_for(milliseconds(600));
  int withSpeed = 0;
  for (const auto& c : host.CommandsSince(start)) {
    if (c.json["STATS"].is_null()) continue;
    double speed = c.json["speed"].get<double>();
    EXPECT_TRUE(speed == -1 || (speed >= 1 && speed <= 10 && speed == std::floor(speed))) << c.body;
    ++withSpeed;
  }
  EXPECT_GT(withSpeed, 10);
  ShutDown(host);
  const std::string log = host.LogFileText();
  EXPECT_EQ(log.find("[VideoHost] Frame analysis failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("worker failed"), std::string::npos) << log;
}

}  // namespace
}  // namespace velnor::video::e2e
