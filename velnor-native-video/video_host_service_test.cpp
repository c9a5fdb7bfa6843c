/*
 * Tests the video host against a fake port, fake engines and clocks moved by hand. Most tests
 * start no thread: they hand messages to the service, run the workers' single passes themselves
 * and move time tick by tick, so the order of events is chosen and limits can be met to the
 * millisecond. Results are read from the commands recorded by the port, which TakeSent also
 * clears, and from a copy of the service's state. The last two tests run the real threads and so
 * check only what holds for every interleaving.
 */
#include "velnor-native-video/video_host_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "nativemessaging/base64.h"
#include "velnor-native-video/testing/fake_tracking_engine.h"
#include "velnor-native-video/testing/fake_video_host_port.h"

namespace velnor::video {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeTrackingEngine;
using testing::FakeTrackingEngineFactory;
using testing::FakeVideoHostPort;

std::string SmallJpegDataURL() {
  cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(40, 80, 120));
  std::vector<uint8_t> jpeg;
  cv::imencode(".jpg", picture, jpeg);
  std::string out = "data:image/jpeg;base64,";
  json::AppendBase64(out, jpeg.data(), jpeg.size());
  return out;
}

// The service driven step by step on a manual clock: no task runs, the test
// plays the incoming task, the two workers and the speed-update ticks.
class VideoHostServiceTest : public ::testing::Test {
 protected:
  VideoHostServiceTest()
      : clock_(Clock::time_point{} + std::chrono::hours(1000)),
        service_(port_, trackingLog_, engines_.Factory(), {}, clock_) {
    // Stands in for Init: makes the first engine but starts no thread.
    service_.ResetFrameAnalysisRoutine(clock_.Now(), "");
  }

  FrameDataMessage Jpeg(const std::string& source) {
    FrameDataMessage m;
    m.EncodedFrameData = SmallJpegDataURL();
    m.SourceVideoID = source;
    // Stamped when built, as Receive would on arrival; a test that needs an older frame builds it
    // before it moves the clock.
    m.Received = clock_.Now();
    return m;
  }
  // The byte count is given apart from the size, so a test can pass a buffer that is too short; a
  // full one has w * h * 4 bytes.
  FrameDataMessage Raw(const std::string& source, int64_t w, int64_t h, size_t bytes) {
    FrameDataMessage m;
    m.FrameDataBytes.assign(bytes, 0);
    m.FrameWidth = w;
    m.FrameHeight = h;
    m.SourceVideoID = source;
    m.Received = clock_.Now();
    return m;
  }
  FrameDataMessage Reset(const std::string& source) {
    FrameDataMessage m;
    m.Reset = true;
    m.SourceVideoID = source;
    m.Received = clock_.Now();
    return m;
  }

  // Both workers take everything that waits for them.
  void RunWorkers() {
    while (auto f = service_.FrameQueue().TryTake()) service_.AnalyseFrame(std::move(*f));
    while (auto u = service_.FastSpeedQueue().TryTake()) service_.HandleFastSpeedUpdate(*u);
  }
  void Deliver(FrameDataMessage m) {
    service_.HandleMessage(std::move(m));
    RunWorkers();
  }
  // Advances the clock tick by tick, as the speed-update task would run.
  void TickFor(Clock::duration d) {
    // Moves in whole ticks of the default 500 ms period; a `d` between two ticks is rounded up.
    for (Clock::duration done{}; done < d; done += milliseconds(500)) {
      clock_.Advance(milliseconds(500));
      service_.SpeedUpdateTick();
    }
  }
  std::shared_ptr<FakeTrackingEngine> Engine() { return engines_.Last(); }

  static void ExpectPause(const DeviceSpeedCommand& c) {
    EXPECT_EQ(c.Speed, 0);
    EXPECT_EQ(c.SourceVideoID, "");
    EXPECT_FALSE(c.FrameStats.has_value());
    EXPECT_EQ(c.EncodedDebugFrameData, "");
    EXPECT_EQ(c.DebugFrameWidth, 0);
    EXPECT_EQ(c.DebugFrameHeight, 0);
  }

  // The service holds references to the members above it, so it is declared last: made after them
  // and destroyed before them.
  ManualClock clock_;
  FakeVideoHostPort port_;
  velnor::testing::RecordingLogger trackingLog_;
  FakeTrackingEngineFactory engines_;
  VideoNativeMessagingHostService service_;
};

TEST_F(VideoHostServiceTest, FirstEngineIsSetUpForTheHost) {
  ASSERT_EQ(engines_.Made().size(), 1u);
  EXPECT_EQ(Engine()->settings.logger, &trackingLog_);
  EXPECT_FALSE(Engine()->settings.debug);
  EXPECT_EQ(service_.State().Tracker, Engine());
}

TEST_F(VideoHostServiceTest, WithoutFramesOnePauseAtTheFirstTickThenEndAfter600Seconds) {
  TickFor(milliseconds(500));
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  ExpectPause(sent[0]);
  // Ticks from 1 s to 599.5 s stay silent: the pause has gone out, and devicePaused_ holds back a
  // second one.
  TickFor(seconds(599));
  EXPECT_TRUE(port_.Sent().empty());
  EXPECT_TRUE(port_.ImmediateExits().empty());
  TickFor(milliseconds(1000));  // 600.5 s: the first tick past the limit
  EXPECT_EQ(port_.ImmediateExits(), std::vector<int>{0});
  EXPECT_TRUE(port_.Sent().empty());
}

TEST_F(VideoHostServiceTest, FlowingFramesSendChangesAtOnceAndRepeatOnTicks) {
  // The first tick sends the pause for the idle start, so the last sent speed is 0 and the first
  // elected 5 counts as a change.
  TickFor(milliseconds(500));
  port_.TakeSent();
  Engine()->fps = 25;
  Deliver(Jpeg("a"));
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Speed, 5);
  EXPECT_EQ(sent[0].SourceVideoID, "a");
  ASSERT_TRUE(sent[0].FrameStats.has_value());
  EXPECT_EQ(sent[0].FrameStats->CurrentFPS, 25);

  clock_.Advance(milliseconds(40));
  Deliver(Jpeg("a"));  // same speed: the fast worker stays quiet
  EXPECT_TRUE(port_.Sent().empty());

  clock_.Advance(milliseconds(100));
  service_.SpeedUpdateTick();  // 140 ms since the last send
  EXPECT_TRUE(port_.Sent().empty());
  clock_.Advance(milliseconds(200));
  service_.SpeedUpdateTick();  // 340 ms
  sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Speed, 5);
  EXPECT_TRUE(sent[0].FrameStats.has_value());

  // A change goes out at once, though the resend above left at this very moment; the 250 ms limit
  // is for ticks alone.
  Engine()->speed = 7;
  Deliver(Jpeg("a"));
  sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Speed, 7);
  EXPECT_EQ(Engine()->Frames().size(), 3u);
}

TEST_F(VideoHostServiceTest, StreamPausesOnceTwoSecondsAfterTheLastFrame) {
  Deliver(Jpeg("a"));
  port_.TakeSent();
  TickFor(milliseconds(2000));  // exactly 2 s is not yet a stop
  auto resent = port_.TakeSent();
  // The ticks at 0.5, 1, 1.5 and 2 s each find the last send 500 ms old, over the 250 ms limit,
  // and resend.
  EXPECT_EQ(resent.size(), 4u);
  for (const auto& c : resent) EXPECT_EQ(c.Speed, 5);  // resends while active
  TickFor(milliseconds(500));  // 2.5 s after the frame
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  ExpectPause(sent[0]);
  auto state = service_.State();
  EXPECT_FALSE(state.ActiveSession);
  EXPECT_TRUE(state.DevicePaused);
  EXPECT_EQ(state.CurrentSourceVideoID, "");
  TickFor(seconds(10));
  EXPECT_TRUE(port_.Sent().empty());
  // The next frame of any source starts the stream again.
  Deliver(Jpeg("b"));
  sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].SourceVideoID, "b");
  EXPECT_TRUE(service_.State().ActiveSession);
}

// The date set back 5 minutes, then forward 600 s, while frames flow: every
// frame is still analysed, the speed is still resent, the stream still pauses
// 2 s after the last frame, and the host ends 600 s after it, not at once.
TEST_F(VideoHostServiceTest, SteppedWallClockChangesNoTimeline) {
  Deliver(Jpeg("a"));
  ASSERT_EQ(port_.TakeSent().size(), 1u);
  clock_.StepWall(-std::chrono::minutes(5));
  clock_.Advance(milliseconds(40));
  Deliver(Jpeg("a"));
  EXPECT_EQ(Engine()->Frames().size(), 2u);  // not taken for a frame from before the reset
  TickFor(milliseconds(500));
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);  // the last send does not lie in the future
  EXPECT_EQ(sent[0].Speed, 5);

  clock_.StepWall(seconds(600));
  Deliver(Jpeg("a"));
  TickFor(milliseconds(500));
  EXPECT_TRUE(port_.ImmediateExits().empty());
  EXPECT_EQ(Engine()->Frames().size(), 3u);
  EXPECT_EQ(port_.TakeSent().size(), 1u);

  // These ticks lie 1, 1.5, 2, 2.5 and 3 s after the last frame: three resends, the pause, then
  // silence, which leaves the pause last.
  TickFor(milliseconds(2500));
  sent = port_.TakeSent();
  ASSERT_FALSE(sent.empty());
  ExpectPause(sent.back());
  TickFor(seconds(597));  // 600 s after the last frame: not past the limit
  EXPECT_TRUE(port_.ImmediateExits().empty());
  TickFor(milliseconds(500));
  EXPECT_EQ(port_.ImmediateExits(), std::vector<int>{0});
}

TEST_F(VideoHostServiceTest, AnotherSourceTakesOverOnlyAfterTwoSilentSeconds) {
  Deliver(Jpeg("a"));
  // No tick runs in this test, so the stream is never paused; the change of source comes from the
  // source check alone. It needs 2 s of silence and not more: refused at 1.5 s, taken at exactly 2
  // s.
  clock_.Advance(milliseconds(1500));
  service_.HandleMessage(Jpeg("b"));
  EXPECT_EQ(service_.FrameQueue().Size(), 0u);
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "a");
  clock_.Advance(milliseconds(500));
  service_.HandleMessage(Jpeg("b"));
  EXPECT_EQ(service_.FrameQueue().Size(), 1u);
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "b");
}

TEST_F(VideoHostServiceTest, FrameWithoutSourceIsRefusedOnlyWhileOneIsCurrent) {
  service_.HandleMessage(Jpeg(""));
  EXPECT_EQ(service_.FrameQueue().Size(), 1u);
  EXPECT_TRUE(service_.State().ActiveSession);
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "");
  RunWorkers();
  // An empty source leaves none current, so "a" is taken without waiting; from then on a frame
  // with no source is refused.
  Deliver(Jpeg("a"));
  service_.HandleMessage(Jpeg(""));
  EXPECT_EQ(service_.FrameQueue().Size(), 0u);
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "a");
}

TEST_F(VideoHostServiceTest, ResetStartsANewEngineAndSkipsFramesFromBeforeIt) {
  Deliver(Jpeg("a"));
  port_.TakeSent();
  auto first = Engine();

  clock_.Advance(milliseconds(100));
  service_.HandleMessage(Reset("b"));  // another source within 2 s: ignored
  EXPECT_EQ(engines_.Made().size(), 1u);
  EXPECT_TRUE(service_.State().ActiveSession);

  service_.HandleMessage(Jpeg("a"));  // queued, then overtaken by the reset
  // The queued frame is stamped at 100 ms and the reset at 110 ms, so the worker drops it as older
  // than the new engine.
  clock_.Advance(milliseconds(10));
  service_.HandleMessage(Reset("a"));
  ASSERT_EQ(engines_.Made().size(), 2u);
  EXPECT_TRUE(first->retired);
  auto state = service_.State();
  EXPECT_FALSE(state.ActiveSession);
  EXPECT_EQ(state.CurrentSourceVideoID, "");
  EXPECT_EQ(state.Tracker, Engine());

  RunWorkers();
  EXPECT_EQ(first->Frames().size(), 1u);
  EXPECT_TRUE(Engine()->Frames().empty());
  EXPECT_TRUE(port_.Sent().empty());

  // The reset cleared the paused mark, so the next tick sends a pause although the stream had not
  // yet been silent for 2 s.
  clock_.Advance(milliseconds(500));
  service_.SpeedUpdateTick();
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  ExpectPause(sent[0]);

  // The last accepted frame of "a" is only 510 ms old here; the reset emptied the current source,
  // which spares "c" the 2 s wait.
  Deliver(Jpeg("c"));  // after an accepted reset any source is taken
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "c");
  EXPECT_EQ(Engine()->Frames().size(), 1u);
}

TEST_F(VideoHostServiceTest, ShutdownWinsOverEverythingElseInTheMessage) {
  FrameDataMessage m = Jpeg("a");
  m.Shutdown = true;
  m.Reset = true;
  // The fake Exit returns, so this also shows that the handler stops after it: no frame is queued
  // and the reset flag makes no second engine.
  service_.HandleMessage(std::move(m));
  EXPECT_EQ(port_.Exits(), std::vector<int>{0});
  EXPECT_EQ(service_.FrameQueue().Size(), 0u);
  EXPECT_EQ(engines_.Made().size(), 1u);
}

TEST_F(VideoHostServiceTest, MessageWithOnlyFrameDataIsNotEmptyButIgnored) {
  FrameDataMessage m;
  // FrameData is what the service fills from the two incoming fields, EncodedFrameData and
  // FrameDataBytes; with both of those empty the message is not taken as a frame and does not
  // start a session.
  m.FrameData = {1, 2, 3};
  m.Received = clock_.Now();
  EXPECT_FALSE(m.IsEmpty());
  EXPECT_TRUE(FrameDataMessage{}.IsEmpty());
  service_.HandleMessage(std::move(m));
  EXPECT_EQ(service_.FrameQueue().Size(), 0u);
  EXPECT_FALSE(service_.State().ActiveSession);
}

TEST_F(VideoHostServiceTest, RawPixelsReachTheEngineAsBGR) {
  // Raw pixels take four bytes each, red first and blue third; the engine's picture has blue
  // first, so 200, 0, 10 becomes 10, 0, 200.
  FrameDataMessage m = Raw("a", 3, 2, 3 * 2 * 4);
  m.FrameDataBytes[0] = 200;  // red of the first pixel
  m.FrameDataBytes[2] = 10;   // blue
  Deliver(std::move(m));
  ASSERT_EQ(Engine()->Frames().size(), 1u);
  EXPECT_EQ(Engine()->Frames()[0], cv::Size(3, 2));
  EXPECT_EQ(Engine()->FirstPixels()[0], cv::Vec3b(10, 0, 200));
}

TEST_F(VideoHostServiceTest, FramesThatCannotBeAnalysedGiveMinusOneOrAreDropped) {
  // Invalid base64: dropped with a log line, though the stream is active.
  FrameDataMessage bad = Jpeg("a");
  // '@' is not a base64 character, so extraction fails, after the source check has already made
  // the stream active.
  bad.EncodedFrameData = "data:image/jpeg;base64,@@@@";
  service_.HandleMessage(std::move(bad));
  EXPECT_EQ(service_.FrameQueue().Size(), 0u);
  EXPECT_TRUE(service_.State().ActiveSession);
  EXPECT_FALSE(port_.log.Lines().empty());

  struct Case {
    const char* name;
    // Built only when called, after the clock has moved, so that its arrival stamp is that of its
    // own step.
    std::function<FrameDataMessage()> frame;
    std::function<void(FakeTrackingEngine&)> setup;
  };
  // 4 x 4 pixels need 64 bytes, so 63 are one too few. An elected 0 becomes -1 as well, and a
  // cv::Exception is caught in ReadFrameData and gives -1 without ending the worker.
  const Case cases[] = {
      {"too few raw bytes", [&] { return Raw("a", 4, 4, 63); }, nullptr},
      {"tracking not enabled", [&] { return Jpeg("a"); }, [](FakeTrackingEngine& e) { e.speed = 0; }},
      {"OpenCV throws in the engine", [&] { return Jpeg("a"); },
       [](FakeTrackingEngine& e) {
         e.onUpdate = [](cv::Mat&) { throw cv::Exception(cv::Error::StsError, "boom", "Update", "f", 1); };
       }},
  };
  for (const Case& c : cases) {
    auto engine = Engine();
    engine->speed = 5;
    engine->onUpdate = nullptr;
    Deliver(Jpeg("a"));  // a good frame first, so that -1 is a change
    port_.TakeSent();
    if (c.setup) c.setup(*engine);
    clock_.Advance(milliseconds(40));
    Deliver(c.frame());
    auto sent = port_.TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].Speed, -1) << c.name;
    clock_.Advance(milliseconds(40));
  }
}

// A picture that does not decode, or declares more pixels than a frame can
// carry, reaches the engine as an empty image: the elected speed stands, so
// no change is sent (no spurious stop), and the ticks go on resending it.
TEST_F(VideoHostServiceTest, APictureThatDoesNotDecodeLeavesTheElectedSpeed) {
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), png));
  // A PNG keeps its width in bytes 16 to 19 and its height in 20 to 23, high byte first; the two
  // low bytes of each are replaced. The header's checksum is not renewed, and the expected log
  // line names the declared size as the reason for the refusal.
  png[18] = png[22] = 0x1f;  // the header now declares 8000 x 8000 (0x1f40)
  png[19] = png[23] = 0x40;
  std::string huge = "data:image/png;base64,";
  json::AppendBase64(huge, png.data(), png.size());
  struct Case {
    const char* name;
    std::string url;
    const char* log;
  };
  const Case cases[] = {
      {"not a picture", "data:image/jpeg;base64,AAAAAAAA",
       "[VideoHost] Picture not analysed: picture could not be decoded: not a PNG, JPEG, WebP or BMP picture"},
      {"a JPEG that does not decode", "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/wAARCAAIAAgDASIAAhEBAxEB/9oACAEBAAA/AAAA",
       "[VideoHost] Picture not analysed: picture could not be decoded"},
      {"8000 x 8000 declared", huge,
       "[VideoHost] Picture not analysed: picture could not be decoded: its declared 8000x8000 pixels are more than a "
       "frame of 67108864 bytes carries"},
  };
  for (const Case& c : cases) {
    // Leaves 5 as the last sent speed; a -1 from the bad picture would then show up as a command.
    Deliver(Jpeg("a"));
    port_.TakeSent();
    clock_.Advance(milliseconds(40));
    FrameDataMessage m = Jpeg("a");
    m.EncodedFrameData = c.url;
    Deliver(std::move(m));
    EXPECT_TRUE(port_.Sent().empty()) << c.name;
    EXPECT_EQ(Engine()->Frames().back(), cv::Size()) << c.name;
    EXPECT_EQ(service_.State().CurrentSpeed, 5) << c.name;
    EXPECT_TRUE(port_.log.HasLine(c.log)) << c.name;
    TickFor(milliseconds(500));
    auto sent = port_.TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].Speed, 5) << c.name;
  }
}

TEST_F(VideoHostServiceTest, SixFramesWhileTheWorkerIsBusyLeaveTheLastFive) {
  for (int i = 0; i < 6; ++i) {
    FrameDataMessage m = Raw("a", 1, 1, 4);
    // Numbers the frames 0 to 5 in their first byte. The queue holds five, so the sixth pushes out
    // number 0, and 1 to 5 remain in order.
    m.FrameDataBytes[0] = static_cast<uint8_t>(i);
    service_.HandleMessage(std::move(m));
  }
  ASSERT_EQ(service_.FrameQueue().Size(), 5u);
  for (int want = 1; want <= 5; ++want) {
    auto f = service_.FrameQueue().TryTake();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FrameData[0], want);
  }
}

TEST_F(VideoHostServiceTest, PixelsAreMovedThroughTheFrameQueueNotCopied) {
  FrameDataMessage m = Raw("a", 1280, 720, 1280 * 720 * 4);
  // A moved vector keeps its buffer, so an unchanged address after the queue proves that the
  // 3,686,400 bytes were not copied on the way.
  const uint8_t* pixels = m.FrameDataBytes.data();
  service_.HandleMessage(std::move(m));
  auto queued = service_.FrameQueue().TryTake();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->FrameData.data(), pixels);
  EXPECT_TRUE(queued->ReadAsRaw);
}

TEST_F(VideoHostServiceTest, AFrameOfASourceThatLostTheStreamDoesNotTakeItBack) {
  Deliver(Jpeg("a"));
  service_.HandleMessage(Jpeg("a"));  // taken late by a slow worker
  auto late = service_.FrameQueue().TryTake();
  ASSERT_TRUE(late);
  TickFor(milliseconds(2500));  // "a" has stopped
  Deliver(Jpeg("b"));
  port_.TakeSent();
  // The engine still analyses it, as no reset came since it was stamped, but the result is
  // dropped: its source "a" is no longer the current one.
  service_.AnalyseFrame(std::move(*late));
  RunWorkers();
  EXPECT_TRUE(port_.Sent().empty());
  EXPECT_EQ(service_.State().CurrentSourceVideoID, "b");
  clock_.Advance(milliseconds(100));
  Deliver(Jpeg("b"));  // "b" is not locked out
  EXPECT_EQ(Engine()->Frames().size(), 4u);
  TickFor(milliseconds(500));
  auto sent = port_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].SourceVideoID, "b");
}

TEST_F(VideoHostServiceTest, ThreeUpdatesWhileTheFastWorkerIsBusyLeaveTheLastTwo) {
  for (int speed : {2, 3, 4}) {
    Engine()->speed = speed;
    service_.HandleMessage(Jpeg("a"));
    auto f = service_.FrameQueue().TryTake();
    ASSERT_TRUE(f);
    service_.AnalyseFrame(std::move(*f));
  }
  ASSERT_EQ(service_.FastSpeedQueue().Size(), 2u);
  EXPECT_EQ((*service_.FastSpeedQueue().TryTake())->CurrentSpeed, 3);
  EXPECT_EQ((*service_.FastSpeedQueue().TryTake())->CurrentSpeed, 4);
}

TEST_F(VideoHostServiceTest, FastWorkerSendsOnlyChangedSpeedsOfTheCurrentSource) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    bool active;
    const char* updateSource;
    double lastSent;
    double speed;
    bool sent;
  };
  const Case cases[] = {
      {"changed speed of the current source", true, "a", 3, 4, true},
      {"same speed", true, "a", 4, 4, false},
      {"stream not active", false, "a", 3, 4, false},
      {"other source", true, "b", 3, 4, false},
      {"not a number always differs", true, "a", nan, nan, true},
      {"-1 after a speed", true, "a", 2, -1, true},
  };
  for (const Case& c : cases) {
    FakeVideoHostPort port;
    ManualClock clock(Clock::time_point{} + std::chrono::hours(1));
    FakeTrackingEngineFactory engines;
    VideoNativeMessagingHostService service(port, trackingLog_, engines.Factory(), {}, clock);
    service.ResetFrameAnalysisRoutine(clock.Now(), "");
    // Make "a" current and the last sent speed c.lastSent.
    FrameDataMessage m = Raw("a", 1, 1, 4);
    // Raw stamps the fixture's clock, which stands at 1000 hours; this service's clock stands at 1
    // hour.
    m.Received = clock.Now();
    service.HandleMessage(std::move(m));
    auto seed = std::make_shared<SpeedUpdate>();
    seed->CurrentSpeed = c.lastSent;
    seed->CurrentSourceVideoID = "a";
    // Goes through the normal send path to set the last sent value; it is not held back, since
    // lastSent differs from the starting 0 in every case, NaN included.
    service.HandleFastSpeedUpdate(seed);
    port.TakeSent();
    // The reset ends the session but keeps the last sent speed, so 4 still differs from 3 and is
    // held back all the same.
    if (!c.active) service.HandleMessage(Reset("a"));

    auto update = std::make_shared<SpeedUpdate>();
    update->CurrentSpeed = c.speed;
    update->CurrentSourceVideoID = c.updateSource;
    service.HandleFastSpeedUpdate(update);
    EXPECT_EQ(port.Sent().size(), c.sent ? 1u : 0u) << c.name;
  }
}

// With the real tasks running: a worker that ends is replaced, and frames
// still come out as commands.
TEST(VideoHostServiceTasks, SupervisorRestartsAWorkerThatEnds) {
  FakeVideoHostPort port;
  velnor::testing::RecordingLogger trackingLog;
  FakeTrackingEngineFactory engines;
  std::atomic<int> updates{0};
  engines.configure = [&](FakeTrackingEngine& e) {
    e.onUpdate = [&](cv::Mat&) {
      // ReadFrameData catches std::exception alone, so an int passes through it up to the
      // supervisor. The counter lives outside the engines, so only the very first update throws.
      if (updates++ == 0) throw 42;  // not an OpenCV failure: ends the worker
    };
  };
  VideoNativeMessagingHostService service(port, trackingLog, engines.Factory());
  service.Init();
  service.StartIncomingMessageRoutine();
  // The first frame is lost with its worker; the second is analysed by the replacement and gives
  // the expected 5.
  for (int i = 0; i < 2; ++i) {
    FrameDataMessage m;
    m.FrameDataBytes.assign(16 * 16 * 4, 100);
    m.FrameWidth = 16;
    m.FrameHeight = 16;
    m.SourceVideoID = "a";
    m.Received = SystemClock().Now();
    port.Push(std::move(m));
    std::this_thread::sleep_for(milliseconds(30));
  }
  auto command = port.WaitForSent([](const DeviceSpeedCommand& c) { return c.Speed == 5; }, milliseconds(5000));
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->SourceVideoID, "a");
  EXPECT_TRUE(port.log.HasLine("[VideoHost] Frame-analysis worker failed"));
  EXPECT_TRUE(port.log.HasLine("[VideoHost] Frame-analysis worker ended; starting a new one"));
  // Ends the incoming task's wait in Receive; without it the join in Stop would not return.
  port.CloseInput();
  service.Stop();
}

// All four tasks at once on short periods, with two sources taking turns
// and resets between them: whatever interleaving the threads find, every
// command is a whole, valid one (the thread checker sees the rest).
TEST(VideoHostServiceTasks, TasksSharingTheStateUnderLoadSendOnlyValidCommands) {
  FakeVideoHostPort port;
  velnor::testing::RecordingLogger trackingLog;
  FakeTrackingEngineFactory engines;
  engines.configure = [](FakeTrackingEngine& e) {
    e.fps = 25;
    // Steps of 3 modulo 11 visit every value from 0 to 10 before repeating: from 5 on 8, 0, 3, 6
    // and so on.
    e.onUpdate = [&e](cv::Mat&) { e.speed = (e.speed + 3) % 11; };  // 0 gives -1
  };
  VideoHostTimings timings;
  // Short enough that ticks, stops and takeovers can all happen within the run; endAfter stays at
  // 600 s, so no immediate exit is due.
  timings.speedUpdatePeriod = milliseconds(3);
  timings.resendAfter = milliseconds(1);
  timings.streamStopAfter = milliseconds(25);
  timings.sourceTakeoverAfter = milliseconds(25);
  VideoNativeMessagingHostService service(port, trackingLog, engines.Factory(), {}, SystemClock(), timings);
  service.Init();
  service.StartIncomingMessageRoutine();
  for (int i = 0; i < 600; ++i) {
    FrameDataMessage m;
    const std::string source = (i / 100) % 2 ? "b" : "a";
    // Resets at 0, 37, 74 and so on keep another rhythm than the source changes every 100 messages
    // and the empty sources at 49, 99 and so on, so they fall at varying points of a stream.
    if (i % 37 == 0) {
      m.Reset = true;
    } else {
      m.FrameDataBytes.assign(8 * 8 * 4, static_cast<uint8_t>(i));
      m.FrameWidth = 8;
      m.FrameHeight = 8;
    }
    m.SourceVideoID = i % 50 == 49 ? "" : source;
    m.Received = SystemClock().Now();
    port.Push(std::move(m));
    // The 40 ms gap before each change of source is longer than the 25 ms limits, so the stream
    // can stop and the other source can take over.
    std::this_thread::sleep_for(milliseconds(i % 100 == 99 ? 40 : 1));
  }
  port.CloseInput();
  service.Stop();

  int withStats = 0, pauses = 0;
  for (const auto& c : port.Sent()) {
    EXPECT_TRUE(c.Speed == -1 || (c.Speed >= 0 && c.Speed <= 10)) << c.Speed;
    // A frame without a source is taken while none is current.
    EXPECT_TRUE(c.SourceVideoID == "a" || c.SourceVideoID == "b" || c.SourceVideoID.empty())
        << c.SourceVideoID;
    if (c.FrameStats) {
      ++withStats;
      EXPECT_NE(c.Speed, 0);
      EXPECT_EQ(c.FrameStats->CurrentFPS, 25);
    } else {
      // A pause, or a tick that came before the stream's first analysed frame.
      EXPECT_EQ(c.Speed, 0);
      if (c.SourceVideoID.empty()) ++pauses;
    }
  }
  EXPECT_GT(withStats, 0);
  EXPECT_GT(pauses, 0);
  EXPECT_TRUE(port.ImmediateExits().empty());
  EXPECT_FALSE(port.log.HasLine("worker failed"));
}

}  // namespace
}  // namespace velnor::video
