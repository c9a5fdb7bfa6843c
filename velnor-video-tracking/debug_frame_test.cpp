// The debug picture: colours (blue, green, red), labels, the reference
// rectangles, the precision targets, and the release of replaced pictures.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "velnor-video-tracking/testing/list_fixture.h"
#include "velnor-video-tracking/testing/scripted_tracker.h"

namespace velnor::tracking {
namespace {

using namespace std::chrono_literals;

const cv::Vec3b kGreen(0, 255, 0), kBlue(255, 0, 0), kRed(0, 0, 255), kYellow(0, 255, 255), kBlack(0, 0, 0);

class DebugFrameTest : public testing::ListFixture {
 protected:
  std::shared_ptr<TrackingTarget> Target(Rectangle box, int32_t speed, double cycles, double cycleMs = 0) {
    Contour c;
    c.Bounds = box;
    auto t = CreateTrackingTarget(list_->SampleRate, list_.get(), c, clock_);
    t->LastSpeed = speed;
    t->Cycles = cycles;
    t->LastCycleDuration = cycleMs;
    return t;
  }
  // The pixels of one colour in a region of the picture.
  int Count(const cv::Rect& region, cv::Vec3b colour) const {
    int n = 0;
    const cv::Mat view = list_->DebugFrame(region);
    for (int y = 0; y < view.rows; ++y)
      for (int x = 0; x < view.cols; ++x) n += view.at<cv::Vec3b>(y, x) == colour;
    return n;
  }
  // The band of the label line `line` (1 to 3) of a box, right of its edge.
  static cv::Rect LabelBand(const Rectangle& box, int line) {
    return cv::Rect(box.Max.x + 1, box.Min.y + 20 * line - 10, 150, 12);
  }
  cv::Vec3b At(int x, int y) const { return list_->DebugFrame.at<cv::Vec3b>(y, x); }

  // Wide enough that the boxes at the left stay clear of the reference rectangles.
  cv::Mat picture_ = cv::Mat::zeros(360, 640, CV_8UC3);
};

TEST_F(DebugFrameTest, BoxesAreColouredByStandingAndTheTopTargetIsLabelled) {
  const Rectangle top(5, 5, 25, 75), twoCycles(5, 120, 25, 160), other(5, 200, 25, 240), sameSpeed(5, 280, 25, 320);
  struct Case {
    const char* name;
    int32_t topSpeed;
    double cycleMs;
    cv::Vec3b topColour;
    int labels;
  };
  for (const Case& c : {Case{"timed cycle", 5, 250, kGreen, 3}, Case{"no timed cycle", 5, 0, kGreen, 2},
                        Case{"speed 0", 0, 250, kBlue, 0}}) {
    SCOPED_TRACE(c.name);
    const int32_t rest = c.topSpeed == 0 ? 0 : 3;
    list_->UpdateDebugFrame(picture_, {Target(top, c.topSpeed, 4, c.cycleMs), Target(twoCycles, rest, 2),
                                       Target(other, rest, 1), Target(sameSpeed, c.topSpeed, 1)});
    EXPECT_EQ(At(5, 40), c.topColour);
    EXPECT_EQ(At(5, 140), kBlue);
    EXPECT_EQ(At(5, 220), kRed);
    // Another target at the top speed takes its colour but no labels.
    EXPECT_EQ(At(5, 300), c.topSpeed > 0 ? kGreen : kRed);
    EXPECT_EQ(Count(LabelBand(sameSpeed, 1), kGreen), 0);
    for (int line = 1; line <= 3; ++line)
      EXPECT_EQ(Count(LabelBand(top, line), kGreen) > 0, line <= c.labels) << line;
    if (c.labels == 0) {
      EXPECT_EQ(Count(cv::Rect(0, 0, 640, 360), kGreen), 0);
    }
    // The seven reference rectangles, in their colour.
    for (const Rectangle& r : GetMoveFocusScaled(picture_)) EXPECT_EQ(At(r.Min.x, r.Min.y), kYellow);
    EXPECT_EQ(At(300, 350), kBlack);
  }
}

TEST_F(DebugFrameTest, OnlyTheFirstThirtyTargetsAreDrawn) {
  std::vector<std::shared_ptr<TrackingTarget>> targets;
  for (int i = 0; i < 31; ++i) targets.push_back(Target(Rectangle(2, 2 + 11 * i, 30, 10 + 11 * i), 0, 0));
  list_->UpdateDebugFrame(picture_, targets);
  EXPECT_EQ(At(2, 2 + 11 * 29), kRed);
  EXPECT_EQ(At(2, 2 + 11 * 30), kBlack);
}

TEST_F(DebugFrameTest, PrecisionTargetsAreDrawnThickInTheReferenceColour) {
  Contour c;
  c.Bounds = Rectangle(5, 100, 35, 180);
  auto p = std::make_shared<PrecisionTrackingTarget>(
      c, cv::Point(0, 0), std::make_unique<testing::ScriptedTracker>(std::vector<ObjectTracker::Result>{}),
      list_.get(), clock_);
  p->LastSpeed = 4;
  p->LastCycleDuration = 1000;
  list_->PList[0] = p;
  list_->PList[1] = nullptr;
  list_->UpdateDebugFrame(picture_, {Target(Rectangle(5, 5, 25, 45), 0, 0)});
  EXPECT_EQ(At(5, 140), kYellow);
  EXPECT_EQ(At(6, 140), kYellow);  // thickness 2
  for (int line = 1; line <= 3; ++line) EXPECT_GT(Count(LabelBand(c.Bounds, line), kYellow), 0) << line;
}

TEST_F(DebugFrameTest, AReplacedPictureIsReleasedTwoSecondsLaterEvenAfterTheListHasGone) {
  list_->UpdateDebugFrame(picture_, {Target(Rectangle(5, 5, 25, 45), 0, 0)});
  const cv::Mat first = list_->DebugFrame;  // a watcher's reference
  EXPECT_EQ(first.u->refcount, 2);
  list_->UpdateDebugFrame(picture_, {Target(Rectangle(5, 5, 25, 45), 0, 0)});
  EXPECT_NE(list_->DebugFrame.data, first.data);
  EXPECT_EQ(first.u->refcount, 2);  // the list's timer holds it
  timers_.Advance(1999ms);
  EXPECT_EQ(first.u->refcount, 2);
  timers_.Advance(1ms);
  EXPECT_EQ(first.u->refcount, 1);

  // The current picture goes with Close; one replaced just before lives on
  // in its timer alone, past the list itself.
  const cv::Mat second = list_->DebugFrame;
  list_->UpdateDebugFrame(picture_, {Target(Rectangle(5, 5, 25, 45), 0, 0)});
  const cv::Mat third = list_->DebugFrame;
  list_->Close();
  EXPECT_EQ(third.u->refcount, 1);
  list_.reset();
  EXPECT_EQ(second.u->refcount, 2);
  timers_.Advance(2s);
  EXPECT_EQ(second.u->refcount, 1);
  EXPECT_EQ(timers_.Pending(), 0u);
}

}  // namespace
}  // namespace velnor::tracking
