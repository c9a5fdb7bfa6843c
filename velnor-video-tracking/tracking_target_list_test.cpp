#include "velnor-video-tracking/tracking_target_list.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/video/background_segm.hpp>

#include "velnor-core/clock.h"
#include "velnor-core/sprintf.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/testing/rendered_scene.h"

namespace velnor::tracking {
namespace {

using namespace std::chrono_literals;

// A recording logger that can act on a line as it arrives.
class HookLogger : public velnor::testing::RecordingLogger {
 public:
  void LogString(const std::string& text) override {
    RecordingLogger::LogString(text);
    if (hook) hook(text);
  }
  std::function<void(const std::string&)> hook;
};

class ListTest : public ::testing::Test {
 protected:
  std::shared_ptr<TrackingTargetList> NewList(bool skipFrames = false) {
    return CreateTrackingTargetList(skipFrames, &log_, {&clock_, &timers_, &pool_});
  }
  // A target placed by hand in a slot of the list.
  std::shared_ptr<TrackingTarget> Put(TrackingTargetList& list, int64_t slot, int32_t speed, double cycles = 2,
                                      double angle = 90, Rectangle box = {}) {
    Contour c;
    c.Bounds = box.Empty() ? Rectangle(int(slot) * 12, 0, int(slot) * 12 + 10, 10) : box;
    auto t = CreateTrackingTarget(list.SampleRate, &list, c, clock_);
    t->LastSpeed = speed;
    t->Cycles = cycles;
    t->LastAngle = angle;
    t->CycleTimeout = 100;
    list.List[slot] = t;
    return t;
  }
  // Frames at 30 per second on the fake clock.
  bool Offer(TrackingTargetList& list, const cv::Mat& frame) {
    clock_.Advance(std::chrono::nanoseconds(33333333));
    return list.Update(frame);
  }
  std::vector<double> Window(const TrackingTargetList& list) {
    auto s = list.MaxSpeedWindow.Slice();
    return {s.begin(), s.end()};
  }
  std::string Tagged(const TrackingTargetList& list, const std::string& text) {
    return "[TargetList/" + PointerText(static_cast<const void*>(&list)) + "] " + text;
  }

  ManualClock clock_;
  ManualTimers timers_;
  TaskPool pool_{2};
  HookLogger log_;
  cv::Mat blank_ = cv::Mat::zeros(36, 64, CV_8UC3);
};

TEST_F(ListTest, ANewListStartsDisabledWithTenOnesAndWritesNothing) {
  log_.debug = true;
  auto list = NewList();
  EXPECT_FALSE(list->Enabled);
  EXPECT_EQ(Window(*list), std::vector<double>(10, 1.0));
  EXPECT_EQ(list->MaxSpeed(), 0);  // not enabled
  list->Enabled = true;
  EXPECT_EQ(list->MaxSpeed(), 1);
  EXPECT_EQ(list->SampleRate, 3);
  EXPECT_EQ(list->CurrentFPS, 17);
  EXPECT_EQ(list->LastFGDepth, 1);
  EXPECT_EQ(list->TargetPoolSize, 200);
  EXPECT_FALSE(list->CLAHE.empty());
  EXPECT_TRUE(log_.Lines().empty());  // the signature went to LogString while Debug was off
}

TEST_F(ListTest, SignatureLineNamesTheBuildAndTheFixedSettings) {
  const char* rest =
      " SampleRate:3,MaxSpeed:10,CySDF:250.000000,CySMF:250.000000,TrgPoolSize:200,TrgOverlap:0.960000,"
      "TrgBurst:0.100000,TrgBurstDistBand:100.000000,Precision:false,PrecisionSDF:350.000000";
  EXPECT_EQ(BuildSignature(), std::string("(Unknown)") + rest);
  SetBuildLabel("GeneralRelease");
  EXPECT_EQ(BuildSignature(), std::string("(GeneralRelease)") + rest);
  SetBuildLabel("Unknown");
}

TEST_F(ListTest, LinesCarryTheListTagOnlyWhileDebugIsOn) {
  auto list = NewList();
  list->LogString("quiet");
  list->Debug = true;
  list->LogString("hello");
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{Tagged(*list, "hello")});
  EXPECT_TRUE(list->ShouldLogDebug());
  EXPECT_FALSE(list->ShouldLogTrace());  // trace needs both switches
  list->Trace = true;
  EXPECT_TRUE(list->ShouldLogTrace());
  auto silent = CreateTrackingTargetList(false, nullptr, {&clock_, &timers_, &pool_});
  silent->Debug = true;
  silent->LogString("to no logger");  // nothing to do, nothing breaks
}

TEST_F(ListTest, SamplingTakesEverySampleRateThFrame) {
  struct Case {
    bool skip;
    int64_t rate;
    std::vector<bool> taken;
  };
  const Case cases[] = {
      {true, 3, {false, false, true, false, false, true, false, false, true}},
      {true, 2, {false, true, false, true}},
      {true, 1, {true, true, true}},
      {true, 0, {true, true}},
      {false, 3, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    auto list = NewList(c.skip);
    list->SampleRate = c.rate;
    for (size_t i = 0; i < c.taken.size(); ++i) {
      EXPECT_EQ(Offer(*list, blank_), c.taken[i]) << "rate " << c.rate << " frame " << i + 1;
      EXPECT_EQ(list->FrameWidth, 64);  // refused frames still set the size
    }
    if (!c.skip) {
      EXPECT_EQ(list->FrameCount, 0);
    }
  }
}

TEST_F(ListTest, FrameRateFromTheFrameTimerSetsLowPowerMode) {
  auto list = NewList();
  list->Debug = true;
  // The first interval runs from creation: two seconds late.
  clock_.Advance(2s - std::chrono::nanoseconds(33333333));
  std::vector<bool> lowPower;
  for (int i = 0; i < 11; ++i) {
    Offer(*list, blank_);
    lowPower.push_back(list->LowPowerMode);
  }
  // Until the late interval leaves the window of ten.
  EXPECT_EQ(lowPower, (std::vector<bool>{true, true, true, true, true, true, true, true, true, true, false}));
  EXPECT_NEAR(list->CurrentFPS, 30, 1e-6);
  // FrameCount stays 0 without sampling, so every admitted frame logs its rate.
  EXPECT_TRUE(log_.HasLine(Tagged(*list, "[FPS: 30]")));
  EXPECT_TRUE(log_.HasLine(Tagged(*list, "[FPS: 1]")));  // while the late interval dominates
}

TEST_F(ListTest, AnEmptyFrameIsRefusedAndChangesNothing) {
  auto list = NewList();
  list->Debug = true;
  Offer(*list, blank_);
  const auto intervals = list->FrameTimer.TimingWindow.Len();
  EXPECT_FALSE(Offer(*list, cv::Mat()));
  EXPECT_TRUE(log_.HasLine(Tagged(*list, "Empty frame seen")));
  EXPECT_EQ(list->FrameTimer.TimingWindow.Len(), intervals);
  EXPECT_EQ(list->FrameWidth, 64);
}

TEST_F(ListTest, WeightedMeanOfElectedSpeedsIsTruncated) {
  auto list = NewList();
  list->Enabled = true;
  for (int i = 0; i < 8; ++i) list->MaxSpeedWindow.PushBack(4);
  list->MaxSpeedWindow.PushBack(8);
  auto top = Put(*list, 0, 8);
  // The top's group (itself) elects 8: eight 4s and two 8s weigh 124. The
  // election's figure is over 25 (4.96), the output speed over the weights'
  // sum 21 (5.90).
  EXPECT_EQ(list->ElectTargetAsPrimary(top), 4);
  EXPECT_EQ(list->LastMaxSpeed, 4);
  EXPECT_EQ(list->MaxSpeed(), 5);
  EXPECT_EQ(Window(*list), (std::vector<double>{4, 4, 4, 4, 4, 4, 4, 4, 8, 8}));

  // The first nine values are pushed by hand, the newest is the election of
  // a lone top target of that speed.
  struct Case {
    std::vector<double> window;
    int32_t election, output;
  };
  const Case cases[] = {
      {std::vector<double>(10, 1), 0, 1},              // 21 / 25 = 0.84, 21 / 21
      {std::vector<double>(10, 10), 8, 10},            // 210 / 25 = 8.4
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 9}, 8, 9},  // 205 / 25 = 8.2, 205 / 21 = 9.76
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 1, 1},           // 25 / 25, 25 / 21 = 1.19
      {{0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 0, 0},           // 20 / 25, 20 / 21
      {{0, 0, 0, 0, 0, 0, 0, 0, 5, 5}, 2, 2},           // 50 / 25, 50 / 21 = 2.38
  };
  for (const auto& c : cases) {
    auto l = NewList();
    l->Enabled = true;
    for (size_t i = 0; i + 1 < c.window.size(); ++i) l->MaxSpeedWindow.PushBack(c.window[i]);
    auto leader = Put(*l, 0, static_cast<int32_t>(c.window.back()));
    EXPECT_EQ(l->ElectTargetAsPrimary(leader), c.election) << ::testing::PrintToString(c.window);
    EXPECT_EQ(Window(*l), c.window);
    EXPECT_EQ(l->MaxSpeed(), c.output) << ::testing::PrintToString(c.window);
  }
}

TEST_F(ListTest, ADisabledListStillPushesElectionsButKeepsItsSpeedAtZero) {
  auto list = NewList();
  auto top = Put(*list, 0, 6);
  EXPECT_EQ(list->ElectTargetAsPrimary(top), 0);
  EXPECT_EQ(list->LastMaxSpeed, 0);
  EXPECT_EQ(Window(*list).back(), 6);
  EXPECT_EQ(list->MaxSpeed(), 0);
}

TEST_F(ListTest, ThePrimaryGroupStaysWhileTheSameTargetLeads) {
  auto list = NewList();
  list->Enabled = true;
  auto top = Put(*list, 0, 6, 3, 90);
  auto along = Put(*list, 1, 4, 2, 270);
  Put(*list, 2, 9, 0, 0);  // across the axis, yet the fastest: not a member
  list->List.erase(2);
  list->ElectTargetAsPrimary(top);
  auto group = list->LastPrimaryTargetGroup;
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Target, top);
  EXPECT_EQ(group->Group->Count, 2);
  EXPECT_EQ(group->LastMaxSpeed, 6);
  // The group was updated by its making and by the election.
  EXPECT_EQ(group->Group->UpdateCount, 2);

  // Targets come and go; the same leader keeps the same group and members.
  list->List.erase(1);
  Put(*list, 3, 5, 2, 90);
  list->ElectTargetAsPrimary(top);
  EXPECT_EQ(list->LastPrimaryTargetGroup, group);
  EXPECT_EQ(group->Group->Count, 2);
  EXPECT_TRUE(group->Group->TargetMap.count(along->GetUniqueKey()));

  // Another leader: a new group.
  auto next = Put(*list, 4, 7, 4, 90);
  list->ElectTargetAsPrimary(next);
  EXPECT_NE(list->LastPrimaryTargetGroup, group);
  EXPECT_EQ(list->LastPrimaryTargetGroup->Target, next);
}

TEST_F(ListTest, AGroupMadeBeforeItsLeaderHadADirectionIsMadeAgainOnceItHasOne) {
  // The leader of the first frames has not begun a cycle: its angle is 0,
  // which lies on a range bound, so its group has no member at all.
  auto list = NewList();
  list->Enabled = true;
  auto top = Put(*list, 0, 0, 0, 0);
  list->ElectTargetAsPrimary(top);
  auto first = list->LastPrimaryTargetGroup;
  EXPECT_EQ(first->Group->Count, 0);

  // It moves, and fast; kept, that group would elect its minimum, 2.
  top->Cycles = 9;
  top->LastAngle = 95;
  top->LastSpeed = 9;
  EXPECT_EQ(top->LastSpeed, 9);
  list->ElectTargetAsPrimary(top);
  auto second = list->LastPrimaryTargetGroup;
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Group->Count, 1);
  EXPECT_EQ(Window(*list).back(), 9);

  // A group made with a direction keeps its members while the leader turns.
  top->LastAngle = 10;
  list->ElectTargetAsPrimary(top);
  EXPECT_EQ(list->LastPrimaryTargetGroup, second);
}

TEST_F(ListTest, PenaltiesHalveAFadingGroupAndFlushAfterTwoZeroElections) {
  auto list = NewList();
  list->Enabled = true;
  auto top = Put(*list, 0, 8);
  list->ElectTargetAsPrimary(top);
  auto g = list->LastPrimaryTargetGroup->Group;
  g->LastWindowedRelAvgMagnitudeChange = -0.11;
  list->ApplySpeedPanalties(0);
  EXPECT_EQ(top->LastSpeed, 4);
  g->LastWindowedRelAvgMagnitudeChange = -0.1;
  list->ApplySpeedPanalties(0);
  EXPECT_EQ(top->LastSpeed, 4);

  struct Case {
    bool subtractor;
    std::vector<double> shifts;
    bool flushed;
  };
  const Case cases[] = {
      {false, {}, true},            // no subtractor: the shift counts as 0
      {true, {}, false},            // no shift measured yet (NaN)
      {true, {0.05, 0.05}, true},   // a still picture
      {true, {0.1, 0.1}, false},    // the picture moves
  };
  for (const auto& c : cases) {
    auto l = NewList();
    l->Debug = true;
    if (c.subtractor) l->MaskBGSubtractor = cv::createBackgroundSubtractorMOG2();
    for (double s : c.shifts) l->AverageShiftWindow.PushBack(s);
    l->MaxSpeedWindow.PushBack(0);
    l->ApplySpeedPanalties(0);
    EXPECT_EQ(Window(*l)[9], 0);
    EXPECT_EQ(Window(*l)[8], 1);  // one zero is not enough
    l->MaxSpeedWindow.PushBack(0);
    l->ApplySpeedPanalties(0);
    if (c.flushed) {
      EXPECT_EQ(Window(*l), std::vector<double>(10, 0.0));
    } else {
      EXPECT_EQ(Window(*l)[7], 1);
    }
    if (c.subtractor && c.flushed) {
      EXPECT_TRUE(log_.HasLine(Tagged(*l, ".. Average Shift: 0.050000")));
    }
  }
}

TEST_F(ListTest, ListBySpeedOrdersBySpeedThenCyclesThenSlot) {
  auto list = NewList();
  EXPECT_TRUE(list->ListBySpeed().empty());
  EXPECT_TRUE(list->ListTop().empty());
  auto a = Put(*list, 0, 5, 2);
  EXPECT_EQ(list->ListTop(), std::vector<std::shared_ptr<TrackingTarget>>{a});
  auto b = Put(*list, 1, 3, 9);
  auto c = Put(*list, 2, 5, 4);
  auto d = Put(*list, 3, 5, 2);
  EXPECT_EQ(list->ListBySpeed(), (std::vector<std::shared_ptr<TrackingTarget>>{c, a, d, b}));
  EXPECT_EQ(list->ListTop(), (std::vector<std::shared_ptr<TrackingTarget>>{c, a, d}));
}

TEST_F(ListTest, HighSensitivityNeedsTrackingAndAnArmedPenalty) {
  auto list = NewList();
  struct Case {
    bool enabled;
    int64_t timeout;
    double magnitude;
    bool want;
  };
  for (const Case& c : {Case{true, 1, 0.5, true}, Case{false, 1, 0.5, false}, Case{true, 0, 9, false},
                        Case{true, 3, 0, false}}) {
    list->Enabled = c.enabled;
    list->CameraPenalty = {0, c.magnitude, c.timeout};
    EXPECT_EQ(list->ShouldEnableHighSensitivity(), c.want);
  }
}

TEST_F(ListTest, EachTargetTakesTheListsStateBeforeItsUpdate) {
  auto list = NewList();
  list->Enabled = true;
  list->SampleRate = 2;
  list->CurrentFPS = 24;
  list->LastMaxSpeed = 6;
  list->LowPowerMode = true;
  list->CameraPenalty = {10, 4, 2};
  std::vector<std::shared_ptr<TrackingTarget>> targets;
  for (int i = 0; i < 40; ++i) targets.push_back(Put(*list, i, 1));
  // A box of an earlier, larger frame: skipped, not a crash.
  targets.push_back(Put(*list, 40, 1, 2, 90, Rectangle(500, 500, 540, 540)));
  list->UpdateGeneralTargets(blank_);
  for (const auto& t : targets) {
    EXPECT_EQ(t->SampleRate, 2);
    EXPECT_EQ(t->CurrentFPS, 24);
    EXPECT_EQ(t->LastGlobalSpeed, 6);
    EXPECT_TRUE(t->LowPowerMode);
    EXPECT_TRUE(t->HighSensitivity);
  }
}

TEST_F(ListTest, ASkippedFrameLeavesTheTargetsButStillElects) {
  auto list = NewList();
  list->Enabled = true;
  // One box over the whole picture, so that only a flat picture is skipped.
  auto top = Put(*list, 0, 5, 2, 90, Rectangle(0, 0, 64, 36));
  top->BetweenCycleTimeout = 7;
  top->LastGlobalSpeed = -1;

  // A flat picture: every pixel in one grey level.
  EXPECT_TRUE(Offer(*list, blank_));
  EXPECT_TRUE(list->SkipCurrentFrame);
  EXPECT_EQ(top->BetweenCycleTimeout, 7);  // not updated
  EXPECT_EQ(top->LastGlobalSpeed, -1);     // nor given the list's state
  EXPECT_EQ(Window(*list).back(), 5);      // but elected all the same
  EXPECT_EQ(list->LastPrimaryTargetGroup->Target, top);

  cv::Mat noise(36, 64, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  EXPECT_TRUE(Offer(*list, noise));
  EXPECT_FALSE(list->SkipCurrentFrame);
  EXPECT_EQ(top->BetweenCycleTimeout, 6);
  EXPECT_EQ(top->LastGlobalSpeed, 1);  // nine 1s and the 5 elected before: 41 over 25
}

TEST_F(ListTest, MaskCoversTargetBoxesAndTheReferenceRectanglesClippedToTheFrame) {
  auto list = NewList();
  const cv::Mat frame = cv::Mat::zeros(360, 640, CV_8UC3);
  Put(*list, 0, 0, 0, 0, Rectangle(5, 5, 25, 25));
  Put(*list, 1, 0, 0, 0, Rectangle(630, 350, 700, 400));  // runs past the frame
  const cv::Mat mask = list->Mask(frame);
  ASSERT_EQ(mask.size(), frame.size());
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(mask.at<uint8_t>(5, 5), 255);
  EXPECT_EQ(mask.at<uint8_t>(24, 24), 255);
  EXPECT_EQ(mask.at<uint8_t>(25, 25), 0);  // Max is exclusive
  EXPECT_EQ(mask.at<uint8_t>(359, 639), 255);
  EXPECT_EQ(mask.at<uint8_t>(150, 300), 255);  // the centre reference rectangle
  EXPECT_EQ(mask.at<uint8_t>(2, 2), 0);
}

TEST_F(ListTest, TrackingIsEnabledByALeaderWithEnoughCyclesAndConfidence) {
  struct Case {
    int64_t rate;
    double cycles;
    double confidence;
    bool enabled;
  };
  const Case cases[] = {
      {2, 8, 10, true}, {2, 7, 10, false}, {2, 8, 9, false}, {3, 5, 10, true}, {3, 4, 12, false},
  };
  for (const auto& c : cases) {
    velnor::testing::RecordingLogger log;
    log.debug = true;
    auto list = CreateTrackingTargetList(false, &log, {&clock_, &timers_, &pool_});
    list->Debug = true;
    list->SampleRate = c.rate;
    // Speed 1: the refresh adds no confidence of its own (it does from 2 up).
    auto top = Put(*list, 0, 1, c.cycles);
    top->Confidence = c.confidence;
    for (int i = 0; i < 10; ++i) list->MaxSpeedWindow.PushBack(10);
    Offer(*list, blank_);
    EXPECT_EQ(list->Enabled, c.enabled) << c.rate << " " << c.cycles << " " << c.confidence;
    EXPECT_EQ(log.HasLine(Tagged(*list, "Tracking Enabled")), c.enabled);
    // That frame's election already counts: nine 10s and the leader's 1
    // weigh 165, over 25 that is 6.6; a list still disabled keeps 0.
    EXPECT_EQ(list->LastMaxSpeed, c.enabled ? 6 : 0);
    EXPECT_EQ(Window(*list).back(), 1);
  }
}

TEST_F(ListTest, AFrameWithoutTargetsLeavesTheElectionAsItWas) {
  auto list = NewList();
  list->Enabled = true;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Offer(*list, blank_));
  EXPECT_TRUE(list->List.empty());
  EXPECT_EQ(Window(*list), std::vector<double>(10, 1.0));
  EXPECT_EQ(list->LastMaxSpeed, 0);
  EXPECT_FALSE(list->LastPrimaryTargetGroup);
  EXPECT_TRUE(list->FrameFlowMagnitude.empty());  // no flow step without targets
  EXPECT_FALSE(list->MaskBGSubtractor.empty());   // the foreground learns all the same
}

TEST_F(ListTest, PicturesOfEveryKindAndSizeAreAnalysedWithoutFault) {
  auto list = NewList();
  list->Enabled = true;
  Put(*list, 0, 4, 3, 90, Rectangle(40, 40, 120, 120));
  Put(*list, 1, 2, 3, 90, Rectangle(300, 200, 360, 260));
  cv::Mat grey(180, 320, CV_8UC1, cv::Scalar(90));
  cv::Mat deep(120, 160, CV_16UC3, cv::Scalar(40000, 2000, 9));
  cv::Mat alpha(180, 320, CV_8UC4, cv::Scalar(1, 2, 3, 255));
  cv::Mat big(360, 640, CV_8UC3, cv::Scalar(20, 40, 60));
  cv::randu(big, 0, 255);
  for (const cv::Mat& f : {big, grey, deep, alpha, big, cv::Mat(), grey}) {
    Offer(*list, f);
    if (!f.empty()) {
      EXPECT_EQ(list->FrameWidth, f.cols);
    }
  }
  EXPECT_FALSE(list->FrameFlowMagnitude.empty());
  EXPECT_EQ(list->FrameFlowMagnitude.cols, 320);
}

TEST_F(ListTest, TheDebugPictureIsKeptOnlyWhenAskedFor) {
  cv::Mat frame(90, 160, CV_8UC3, cv::Scalar(10, 200, 30));
  struct Case {
    bool debug;
    bool debugFrame;
    bool kept;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    auto list = NewList();
    list->Debug = c.debug;
    list->EnableDebugFrame = c.debugFrame;
    Put(*list, 0, 3, 2, 90, Rectangle(10, 10, 50, 50));
    Offer(*list, frame);
    EXPECT_EQ(!list->DebugFrame.empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ(list->DebugFrame.size(), frame.size());
    }
    if (c.debug) {
      // Outside the foreground the picture is the dark backdrop.
      const cv::Vec3b corner = list->DebugFrame.at<cv::Vec3b>(89, 159);
      if (list->FGMask.at<uint8_t>(89, 159) == 0) {
        EXPECT_EQ(corner, cv::Vec3b(5, 5, 5));
      }
    }
  }
}

TEST_F(ListTest, ManyTargetsUpdateSideBySideOnTheWorkerPool) {
  // A short moving scene with a wide pool: the per-target tasks of each frame
  // run at once (the thread sanitizer watches this suite).
  testing::SceneOptions o;
  o.width = 320;
  o.height = 180;
  o.squareSize = 40;
  o.amplitude = 30;
  o.frequencyHz = 2;
  testing::RenderedScene scene(o);
  auto list = NewList();
  list->Enabled = true;
  list->SampleRate = 2;
  for (int i = 0; i < 24; ++i) Put(*list, 100 + i, 0, 0, 0, Rectangle(10 * i, 60, 10 * i + 40, 120));
  for (int i = 0; i < 30; ++i) Offer(*list, scene.Frame(i));
  EXPECT_GT(list->List.size(), 10u);
  size_t moving = 0;
  for (const auto& [slot, t] : list->List) moving += t->Cycles > 0;
  EXPECT_GT(moving, 0u);
  EXPECT_GE(list->MaxSpeed(), 0);
}

TEST_F(ListTest, CloseWhenPossibleClosesAtTheNextUpdateOrAfterThirtySeconds) {
  log_.debug = true;
  {
    auto list = NewList();
    list->Debug = true;
    Offer(*list, blank_);
    list->CloseWhenPossible();
    EXPECT_TRUE(list->IsRetired());
    EXPECT_FALSE(Offer(*list, blank_));
    EXPECT_TRUE(log_.HasLine(Tagged(*list, "Closing TargetTrackingList as marked for retirement")));
    EXPECT_TRUE(list->IsClosed());
    EXPECT_TRUE(list->FGMask.empty());
    EXPECT_TRUE(list->CLAHE.empty());
    list->Close();  // no further effect
    EXPECT_FALSE(Offer(*list, blank_));
  }
  {
    auto list = NewList();
    list->Debug = true;
    list->CloseWhenPossible();
    timers_.Advance(29s);
    EXPECT_FALSE(list->IsClosed());
    timers_.Advance(1s);
    EXPECT_TRUE(list->IsClosed());
    EXPECT_TRUE(log_.HasLine(Tagged(*list, "Closing TrackingTargetList immediately")));
  }
  // A list already gone when its timer fires: nothing to do.
  NewList()->CloseWhenPossible();
  timers_.Advance(30s);
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(ListTest, TheRetireTimerLeavesARunningUpdateToCloseTheList) {
  log_.debug = true;
  auto list = NewList();
  list->Debug = true;
  bool fired = false;
  // While the Update runs (its frame-rate line), the list is retired and the
  // thirty seconds pass.
  log_.hook = [&](const std::string& line) {
    if (fired || line.find("[FPS:") == std::string::npos) return;
    fired = true;
    list->CloseWhenPossible();
    timers_.Advance(30s);
    EXPECT_FALSE(list->IsClosed());
  };
  EXPECT_TRUE(Offer(*list, blank_));
  ASSERT_TRUE(fired);
  log_.hook = nullptr;
  EXPECT_TRUE(list->IsClosed());
  EXPECT_FALSE(list->IsUpdating());
  EXPECT_TRUE(log_.HasLine(Tagged(*list, "Closing TargetTrackingList as marked for retirement")));
  EXPECT_FALSE(log_.HasLine(Tagged(*list, "Closing TrackingTargetList immediately")));
}

TEST_F(ListTest, AFailureInsideTheUpdateReachesTheOwnerOnceTheUpdateHasEnded) {
  // The owner's failed-frame rule must see it; the list ends the update in
  // order either way, and closes itself when it was retired meanwhile.
  log_.debug = true;
  for (bool retiredMeanwhile : {false, true}) {
    SCOPED_TRACE(retiredMeanwhile ? "retired meanwhile" : "not retired");
    auto list = NewList();
    list->Debug = true;
    bool thrown = false;
    log_.hook = [&](const std::string& line) {
      if (thrown || line.find("[FPS:") == std::string::npos) return;
      thrown = true;
      if (retiredMeanwhile) list->CloseWhenPossible();
      throw cv::Exception(cv::Error::StsError, "boom", "Update", __FILE__, __LINE__);
    };
    EXPECT_THROW(Offer(*list, blank_), cv::Exception);
    log_.hook = nullptr;
    EXPECT_FALSE(list->IsUpdating());
    EXPECT_EQ(list->IsClosed(), retiredMeanwhile);
    EXPECT_EQ(Offer(*list, blank_), !retiredMeanwhile);
  }
}

}  // namespace
}  // namespace velnor::tracking
