/*
 * Tests the demo tools: the rendered scene, the frame messages, the player and the child process
 * with its output reader. Pictures are judged by finding the square by its colour or by decoding a
 * message back into an image. The process tests run /bin/cat, which echoes its input, so the
 * frames read can be compared with those written.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "nativemessaging/json_record.h"
#include "tools/frame_message.h"
#include "tools/frame_player.h"
#include "tools/host_process.h"
#include "tools/scene_renderer.h"
#include "velnor-native-video/frame_bytes.h"
#include "velnor-native-video/frame_image.h"

namespace velnor::tools {
namespace {

// Where the square's left edge is in a rendered frame.
int SquareLeft(const cv::Mat& frame) {
  cv::Mat hsv, mask;
  cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
  // The background's channels stay within 60 to 109, so its saturation is at most about (109 - 60)
  // / 109 * 255 = 115, below the 120 asked for. Both square colours pass: (30, 40, 160) has about
  // 207.
  cv::inRange(hsv, cv::Scalar(0, 120, 100), cv::Scalar(180, 255, 255), mask);
  cv::Rect box = cv::boundingRect(mask);
  return box.x;
}

TEST(SceneRenderer, SquareSweepsBackAndForthAtTheGivenRate) {
  SceneRenderer scene(SceneSpec{640, 360, 25, 1.0, 90});
  // One cycle a second at 25 fps: left at frames 0 and 25, right at 12.5.
  EXPECT_EQ(SquareLeft(scene.Render(0)), 10);
  // Frame 12 is at 0.48 s, where the phase is about 0.996 and the edge near 538.
  EXPECT_GT(SquareLeft(scene.Render(12)), 500);
  EXPECT_EQ(SquareLeft(scene.Render(25)), 10);
  // Both frames lie in the rightward half of the cycle, so the later one must be farther right.
  EXPECT_LT(SquareLeft(scene.Render(6)), SquareLeft(scene.Render(10)));
  // The background stands still.
  cv::Mat a = scene.Render(3), b = scene.Render(28);
  // The square covers rows 135 to 224, so the top 100 rows hold background alone.
  EXPECT_EQ(cv::norm(a(cv::Rect(0, 0, 640, 100)), b(cv::Rect(0, 0, 640, 100))), 0);
}

// What the feeder sends is what the host takes in.
TEST(FrameMessages, HostIntakeTurnsThemBackIntoTheFrame) {
  SceneRenderer scene(SceneSpec{});
  cv::Mat frame = scene.Render(7);
  for (bool raw : {false, true}) {
    video::FrameDataMessage m;
    Error decoded = json::Decode(raw ? RawFrameMessage(frame, "clip<1>") : JpegFrameMessage(frame, "clip<1>"), m);
    ASSERT_TRUE(decoded.ok()) << decoded.Text();
    EXPECT_EQ(m.SourceVideoID, "clip<1>");
    ASSERT_TRUE(video::ExtractFrameBytes(m).ok());
    EXPECT_EQ(m.ReadAsRaw, raw);
    auto [image, err] = video::MakeFrameImage(m);
    ASSERT_TRUE(err.ok()) << err.Text();
    ASSERT_EQ(image.size(), frame.size());
    cv::Mat diff;
    cv::absdiff(image, frame, diff);
    // JPEG loses detail, hence the wide limit, while raw pixels must come back practically
    // unchanged. Only the first channel's mean is looked at.
    EXPECT_LT(cv::mean(diff)[0], raw ? 0.001 : 8.0) << (raw ? "raw" : "jpeg");
  }
}

TEST(Play, SendsUpToTheGivenFramesAndStopsAtTheFirstRefusal) {
  struct Case {
    long frames;
    int refuseCall;  // 0: none refused
    long sent;
    int calls;
    bool refused;
  };
  // A refused call counts as a call but not as sent: refusing call 2 of 3 gives 1 sent and 2
  // calls.
  const Case cases[] = {
      {3, 0, 3, 3, false},
      {3, 2, 1, 2, true},
      {3, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    FrameSource scene(SceneSpec{64, 64, 1000, 1, 8});
    int calls = 0;
    Played played = Play(scene, c.frames, "p", false, [&](const std::string& body) {
      EXPECT_NE(body.find(R"("SVID":"p")"), std::string::npos);
      // The count is raised before it is compared, so calls are numbered from 1 and a refuseCall
      // of 0 never matches.
      return ++calls != c.refuseCall;
    });
    EXPECT_EQ(played.sent, c.sent) << c.frames << "/" << c.refuseCall;
    EXPECT_EQ(calls, c.calls) << c.frames << "/" << c.refuseCall;
    EXPECT_EQ(played.refused, c.refused) << c.frames << "/" << c.refuseCall;
  }
  std::string error;
  EXPECT_EQ(FrameSource::OpenVideo("/nonexistent/clip.avi", &error), nullptr);
  EXPECT_EQ(error, "no video file at /nonexistent/clip.avi");
}

TEST(HostProcess, FramesRoundTripThroughAChild) {
  // A frame is its body behind a four-byte length, low byte first. The explicit size of 6 is
  // needed because the literal holds zero bytes.
  EXPECT_EQ(FrameBytes("{}"), std::string("\x02\x00\x00\x00{}", 6));
  HostProcess cat;
  std::string error;
  ASSERT_TRUE(cat.Start("/bin/cat", {}, &error)) << error;
  ASSERT_TRUE(cat.WriteFrame(R"({"a":1})"));
  ASSERT_TRUE(cat.WriteFrame(std::string(40000, 'x')));
  EXPECT_EQ(cat.ReadFrame(std::chrono::milliseconds(2000)), R"({"a":1})");
  auto big = cat.ReadFrame(std::chrono::milliseconds(2000));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 40000u);  // within what the pipes hold: nothing reads while we write
  // At the end of its input cat exits with status 0, so the next read finds no frame and a later
  // write fails.
  cat.CloseInput();
  EXPECT_EQ(cat.ReadFrame(std::chrono::milliseconds(2000)), std::nullopt);
  EXPECT_EQ(cat.Wait(std::chrono::milliseconds(2000)), 0);
  EXPECT_FALSE(cat.WriteFrame("{}"));
}

TEST(HostOutputReader, HandsEveryFrameOverInOrder) {
  HostProcess cat;
  std::string error;
  ASSERT_TRUE(cat.Start("/bin/cat", {}, &error)) << error;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::string> bodies;
  // The callback shares bodies with the test, so both sides hold mu. The reader is declared last
  // and therefore destroyed before everything it uses.
  HostOutputReader reader(cat, [&](std::string body) {
    std::lock_guard lock(mu);
    bodies.push_back(std::move(body));
    arrived.notify_all();
  });
  ASSERT_TRUE(cat.WriteFrame(R"({"a":1})"));
  ASSERT_TRUE(cat.WriteFrame(R"({"b":2})"));
  {
    std::unique_lock lock(mu);
    // The predicate also covers frames that came before the wait began. On a time-out the
    // comparison below shows what is missing.
    arrived.wait_for(lock, std::chrono::milliseconds(2000), [&] { return bodies.size() >= 2; });
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"a":1})", R"({"b":2})"}));
  }
  cat.CloseInput();
  EXPECT_EQ(cat.Wait(std::chrono::milliseconds(2000)), 0);
  reader.Stop();
}

TEST(HostProcess, MissingProgramIsReported) {
  HostProcess p;
  std::string error;
  EXPECT_FALSE(p.Start("/nonexistent/velnor-host", {}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velnor::tools
