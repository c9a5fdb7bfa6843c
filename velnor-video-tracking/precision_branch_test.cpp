// The list's precision branch: the tracker step and the per-target update
// over PList, on scripted trackers.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "velnor-video-tracking/testing/flow_pictures.h"
#include "velnor-video-tracking/testing/list_fixture.h"
#include "velnor-video-tracking/testing/scripted_tracker.h"

namespace velnor::tracking {
namespace {

using testing::ScriptedTracker;

// Places precision targets with scripted trackers straight into PList, so a test can run the
// tracker step and the per-target update separately or through a whole frame.
class PrecisionBranchTest : public testing::ListFixture {
 protected:
  PrecisionBranchTest() : ListFixture(2) {}  // the tracker tasks run side by side

  // A precision target on a 20 x 20 box in `slot`, following its script.
  std::shared_ptr<const ScriptedTracker::Record> Put(int64_t slot, std::vector<ObjectTracker::Result> script) {
    auto tracker = std::make_unique<ScriptedTracker>(std::move(script));
    // Taken before the tracker is moved into its target; the shared record stays readable after
    // the slot is emptied and the target is gone.
    auto record = tracker->record();
    Contour c;
    c.Bounds = Rectangle(10, 10, 30, 30);
    list_->PList[slot] =
        std::make_shared<PrecisionTrackingTarget>(c, cv::Point(0, 0), std::move(tracker), list_.get(), clock_);
    return record;
  }

  cv::Mat frame_ = cv::Mat::zeros(60, 80, CV_8UC3);
};

TEST_F(PrecisionBranchTest, EachTrackerFollowsItsOwnTargetAndARefusedOneEmptiesOnlyItsSlot) {
  const ObjectTracker::Result moved{{12, 10, 32, 30}, true};
  // Four times the area of the 20 x 20 start box. The script says found, so the refusal comes from
  // the target's own check and not from the tracker.
  const ObjectTracker::Result tooLarge{{0, 0, 40, 40}, true};
  const auto kept = Put(1, {moved, moved});
  const auto refused = Put(2, {tooLarge});
  const auto failed = Put(4, {{{10, 10, 30, 30}, false}});
  list_->PList[3] = nullptr;  // an emptied slot is skipped

  // The first call only initialises, so no scripted result is used until the second.
  list_->UpdatePrecisionTrackingWithFrame(frame_);  // initialises every tracker
  for (const auto& r : {kept, refused, failed}) {
    EXPECT_EQ(r->inits, 1);
    EXPECT_EQ(r->imageSize, frame_.size());
  }
  list_->UpdatePrecisionTrackingWithFrame(frame_);
  // A lost target leaves a null entry under its key, so slots 1 to 4 all still count although only
  // slot 1 holds a target.
  ASSERT_EQ(list_->PList.size(), 4u);  // the slots stay
  ASSERT_TRUE(list_->PList[1]);
  EXPECT_EQ(list_->PList[1]->Contour.Bounds, Rectangle(12, 10, 32, 30));
  EXPECT_FALSE(kept->closed);
  EXPECT_FALSE(list_->PList[2]);
  EXPECT_TRUE(refused->closed);
  EXPECT_FALSE(list_->PList[4]);
  EXPECT_TRUE(failed->closed);
  EXPECT_EQ(list_->PrecisionTargets().size(), 1u);

  // PrecisionTargets leaves out null entries, so the refused tracker stays at one update while the
  // kept one reaches two.
  list_->UpdatePrecisionTrackingWithFrame(frame_);  // emptied slots are not asked again
  EXPECT_EQ(refused->updates, 1);
  EXPECT_EQ(kept->updates, 2);
}

TEST_F(PrecisionBranchTest, TheUpdateCopiesTheListsStateIntoEachTarget) {
  // An empty script is enough, because this test never runs the tracker step.
  Put(0, {});
  list_->SampleRate = 2;
  list_->CurrentFPS = 25;
  list_->LastMaxSpeed = 6;
  // Together with the speed and the camera penalty set here, this is a state in which
  // ShouldEnableHighSensitivity answers true, as checked below.
  list_->Enabled = true;
  list_->CameraPenalty.Timeout = 3;
  list_->CameraPenalty.Magnitude = 2;
  list_->UpdatePrecisionTargets(frame_);
  const auto& t = *list_->PList[0];
  EXPECT_EQ(t.SampleRate, 2);
  EXPECT_EQ(t.CurrentFPS, 25);
  EXPECT_EQ(t.LastGlobalSpeed, 6);
  EXPECT_TRUE(t.HighSensitivity);
  // One update adds one entry to the window.
  EXPECT_EQ(t.MovingDistWindow.Len(), 1u);
}

TEST_F(PrecisionBranchTest, FramesRunBothStepsBesideTheGeneralTargetsAndCloseReleasesTheTrackers) {
  Contour c;
  c.Bounds = Rectangle(40, 10, 60, 30);
  list_->List[0] = CreateTrackingTarget(list_->SampleRate, list_.get(), c, clock_);
  const ObjectTracker::Result still{{10, 10, 30, 30}, true};
  // Holds one result more than the three frames use up, since the first frame initialises the
  // tracker.
  const auto record = Put(0, {still, still, still});
  const cv::Mat textured = testing::SmoothTexture(80, 60);  // not too dark to update the targets
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(std::chrono::milliseconds(33));
    EXPECT_TRUE(list_->Update(textured));
  }
  // Three frames make one initialisation and two tracker updates, but three window entries,
  // because the per-target update also runs on the initialising frame.
  EXPECT_EQ(record->inits, 1);
  EXPECT_EQ(record->updates, 2);
  EXPECT_EQ(list_->PList[0]->MovingDistWindow.Len(), 3u);
  // The record outlives the list's hold on the target, so the closing can still be seen.
  list_->Close();
  EXPECT_TRUE(record->closed);
}

// Both steps return early on an empty target list, and neither may add a slot to PList.
TEST_F(PrecisionBranchTest, WithoutPrecisionTargetsBothStepsChangeNothing) {
  list_->UpdatePrecisionTrackingWithFrame(frame_);
  list_->UpdatePrecisionTargets(frame_);
  EXPECT_TRUE(list_->PList.empty());
}

}  // namespace
}  // namespace velnor::tracking
