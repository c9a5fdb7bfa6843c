/*
 * Drives the analysis steps with made-up pictures whose right answers can be worked out by hand:
 * rectangles of known area, textures shifted by known distances and histograms filled bin by bin.
 * A FrameAnalysis carries its model, previous picture and depth class from call to call, so the
 * order of calls within a test is part of what it checks. Tests that need this state make their
 * own instance, and a recording logger lets them compare the exact log lines. The depth classes,
 * histogram and format conversion are also checked directly.
 */
#include "velnor-video-tracking/frame_analysis.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-video-tracking/frame_format.h"
#include "velnor-video-tracking/histogram.h"
#include "velnor-video-tracking/testing/flow_pictures.h"

namespace velnor::tracking {
namespace {

using testing::Shifted;
using testing::SmoothTexture;

// Each bound is tried just below and exactly on it: 0.0999 is still Far, while 0.1 is already
// Middle.
TEST(ForegroundDepth, ClassesByRatio) {
  struct Case {
    double r;
    ForegroundDepth d;
    const char* name;
  } cases[] = {{0, 3, "Far"},        {0.0999, 3, "Far"},     {0.1, 2, "Middle"}, {0.1499, 2, "Middle"},
               {0.15, 1, "Close"},   {0.2499, 1, "Close"},   {0.25, 0, "V.Close"}, {1, 0, "V.Close"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyForegroundRatio(c.r), c.d) << c.r;
    EXPECT_EQ(ForegroundDepthName(c.d), c.name);
  }
  EXPECT_EQ(ForegroundDepthName(7), "");
}

TEST(FlowParams, ByDepth) {
  EXPECT_EQ(FlowParamsForDepth(0).levels, 6);
  EXPECT_EQ(FlowParamsForDepth(0).windowSize, 42);
  EXPECT_EQ(FlowParamsForDepth(1).windowSize, 32);
  EXPECT_EQ(FlowParamsForDepth(2).windowSize, 24);
  EXPECT_EQ(FlowParamsForDepth(3).windowSize, 18);
  // 9 is no depth class, so it falls to the default parameters.
  EXPECT_EQ(FlowParamsForDepth(9).levels, 2);
}

TEST(Foreground, MovingSquareOverStillBackground) {
  FrameAnalysis fa;
  velnor::testing::RecordingLogger log;
  log.debug = true;
  const cv::Mat background = SmoothTexture(200, 100);
  // Repeating the still picture lets the model learn it as background; otherwise the square below
  // would not stand out from the rest.
  for (int i = 0; i < 20; ++i) fa.UpdateFGMask(background, log);
  ASSERT_TRUE(fa.MaskBGSubtractor);
  EXPECT_FLOAT_EQ(fa.MaskBGSubtractor->getVarThreshold(), 200.0 * 100 / 6875);
  EXPECT_FALSE(fa.MaskBGSubtractor->getDetectShadows());
  EXPECT_EQ(fa.MaskBGSubtractor->getHistory(), 300);
  const double ratioBefore = fa.FGRatio;

  cv::Mat frame = background.clone();
  // 50 x 40 is 2000 of 20000 pixels, a ratio of 0.1. The tolerance of 0.01 below allows 200 pixels
  // either way.
  cv::rectangle(frame, cv::Rect(50, 20, 50, 40), cv::Scalar(255, 255, 255), cv::FILLED);  // 10 % of the frame
  fa.UpdateFGMask(frame, log);
  EXPECT_EQ(fa.FGMask.type(), CV_8UC1);
  EXPECT_EQ(fa.FGMask.size(), frame.size());
  EXPECT_NEAR(fa.FGRatio, 0.1, 0.01);
  // The inner region lies 5 pixels inside the square on every side, away from its edges. It has 40
  // x 30 = 1200 pixels, of which more than 1100 must be foreground.
  EXPECT_GT(cv::countNonZero(fa.FGMask(cv::Rect(55, 25, 40, 30))), 1100);
  EXPECT_NE(fa.FGRatio, ratioBefore);
  // Only 0 and 255: no shadow values.
  cv::Mat other = (fa.FGMask != 0) & (fa.FGMask != 255);
  EXPECT_EQ(cv::countNonZero(other), 0);

  // A frame of another size restarts the model but keeps the first threshold.
  fa.UpdateFGMask(SmoothTexture(400, 300), log);
  EXPECT_EQ(fa.FGMask.size(), cv::Size(400, 300));
  // A threshold worked out afresh would be 120000 / 6875, about 17.5, instead of about 2.9.
  EXPECT_FLOAT_EQ(fa.MaskBGSubtractor->getVarThreshold(), 200.0 * 100 / 6875);
}

TEST(Foreground, DepthChangeIsLogged) {
  FrameAnalysis fa;
  velnor::testing::RecordingLogger log;
  log.debug = true;
  cv::Mat black = cv::Mat::zeros(100, 100, CV_8UC3);
  fa.UpdateFGMask(black, log);  // a new model sees everything as foreground
  // The initial class is kDepthClose, so a ratio of 1 is a change and gets its log line.
  EXPECT_EQ(fa.LastFGDepth, kDepthVeryClose);
  EXPECT_TRUE(log.HasLine("Detected FG Depth Change: Depth=0 [ForegroundRatio:1.000]"));
  // The unchanged black picture becomes background, which leaves the mask empty before the square
  // appears.
  for (int i = 0; i < 5; ++i) fa.UpdateFGMask(black, log);
  const double ratio = fa.FGRatio;  // frames without foreground keep the last ratio
  EXPECT_EQ(cv::countNonZero(fa.FGMask), 0);
  EXPECT_EQ(fa.FGRatio, ratio);
  cv::Mat frame = black.clone();
  // 50 x 24 is 1200 of 10000 pixels; 0.12 lies between 0.1 and 0.15 and so gives class 2.
  cv::rectangle(frame, cv::Rect(0, 0, 50, 24), cv::Scalar(255, 255, 255), cv::FILLED);  // 12 %
  fa.UpdateFGMask(frame, log);
  EXPECT_EQ(fa.LastFGDepth, kDepthMiddle);
  EXPECT_TRUE(log.HasLine("Detected FG Depth Change: Depth=2 [ForegroundRatio:0.120]"))
      << ::testing::PrintToString(log.Lines());
  const size_t lines = log.Lines().size();
  fa.UpdateFGMask(frame, log);  // no change of class, no line
  EXPECT_EQ(log.Lines().size(), lines);
}

TEST(Flow, FirstStepIsStillThenFollowsTheMotion) {
  FrameAnalysis fa;
  // Selects 2 levels and a window of 18 in place of the initial class's 5 and 32.
  fa.LastFGDepth = kDepthFar;
  velnor::testing::RecordingLogger log;
  const cv::Mat first = SmoothTexture(160, 120);
  // With no previous picture stored, the step first copies the current one into its place, hence
  // the nearly zero flow.
  fa.UpdateGeneralTrackingWithFrame(first, log);
  EXPECT_EQ(fa.FrameFlowMagnitude.type(), CV_32FC1);
  EXPECT_EQ(fa.FrameFlowMagnitude.size(), cv::Size(160, 120));
  double peak = 0;
  cv::minMaxLoc(fa.FrameFlowMagnitude, nullptr, &peak);
  EXPECT_LT(peak, 0.1);  // near zero  // compared with itself
  EXPECT_EQ(fa.Hist.rows, 256);
  EXPECT_EQ(fa.Hist.cols, 1);

  const cv::Mat second = Shifted(first, 0, 2);  // everything moves 2 pixels down
  fa.UpdateGeneralTrackingWithFrame(second, log);
  // Leaves out 40 pixels at the left and right and 30 at the top and bottom, where the shift has
  // no matching picture content.
  const cv::Rect centre(40, 30, 80, 60);
  EXPECT_NEAR(cv::mean(fa.FrameFlowMagnitude(centre))[0], 2, 0.3);
  // A movement of (0, 2) has length 2 and, with y growing downwards, the direction 90 degrees.
  EXPECT_NEAR(cv::mean(fa.FrameFlowAngle(centre))[0], 90, 5);  // image y grows downwards
  EXPECT_EQ(fa.FrameFlowRaw.type(), CV_32FC2);
  EXPECT_EQ(fa.FrameFlowMedian.type(), CV_32FC2);
  // The first step, compared with itself, is timed as well.
  EXPECT_EQ(fa.OptFlowProcessTime.Len(), 2u);
  // The stored picture must now be the second one, ready for the next step. The expected value is
  // built here from OpenCV calls, not through EqualisedGrey.
  EXPECT_EQ(cv::countNonZero(fa.LastFrameGrey != [&] {
              cv::Mat g, e;
              cv::cvtColor(second, g, cv::COLOR_RGB2GRAY);
              cv::equalizeHist(g, e);
              return e;
            }()),
            0);
}

TEST(Flow, OtherSizesAndFormatsDoNotBreakIt) {
  FrameAnalysis fa;
  velnor::testing::RecordingLogger log;
  const cv::Mat small = SmoothTexture(160, 120);
  fa.UpdateGeneralTrackingWithFrame(small, log);
  fa.UpdateGeneralTrackingWithFrame(small, log);
  // A new source with another size: the previous picture counts as absent.
  const cv::Mat big = SmoothTexture(320, 240, 2);
  // Farneback flow needs two pictures of equal size, so the stored 160 x 120 one must be replaced
  // before the call. The low peak below shows that the new picture was compared with itself.
  fa.UpdateGeneralTrackingWithFrame(big, log);
  EXPECT_EQ(fa.FrameFlowMagnitude.size(), cv::Size(320, 240));
  double peak = 0;
  cv::minMaxLoc(fa.FrameFlowMagnitude, nullptr, &peak);
  EXPECT_LT(peak, 0.1);  // near zero

  cv::Mat grey;
  cv::cvtColor(big, grey, cv::COLOR_BGR2GRAY);
  cv::Mat sixteen;
  // The factor 257 stretches 8-bit values over the full 16-bit range: 255 x 257 = 65535.
  big.convertTo(sixteen, CV_16UC3, 257);
  cv::Mat bgra;
  cv::cvtColor(big, bgra, cv::COLOR_BGR2BGRA);
  // One channel, 16-bit depth and a fourth channel each pass through both steps on the same
  // instance. The model and previous picture carry over, as the size stays the same.
  for (const cv::Mat& m : {grey, sixteen, bgra}) {
    fa.UpdateFGMask(m, log);
    fa.UpdateGeneralTrackingWithFrame(m, log);
    EXPECT_EQ(fa.FrameFlowAngle.size(), cv::Size(320, 240));
    EXPECT_EQ(fa.FGMask.size(), cv::Size(320, 240));
  }
}

TEST(Flow, EmptyMaskedFrameChangesNothing) {
  FrameAnalysis fa;
  velnor::testing::RecordingLogger log;
  fa.UpdateGeneralTrackingWithFrame(cv::Mat(), log);
  // The warning is logged without asking for the debug or trace level.
  EXPECT_TRUE(log.HasLine("WARNING: Empty frame received!"));
  EXPECT_TRUE(fa.Hist.empty());
  EXPECT_TRUE(fa.FrameFlowMagnitude.empty());
  // The early return comes before the histogram, the flow and its timing, so no duration is
  // recorded.
  EXPECT_EQ(fa.OptFlowProcessTime.Len(), 0u);
}

TEST(SkipCurrentFrame, ThreeAdjacentBinsAboveTheShare) {
  velnor::testing::RecordingLogger log;
  log.debug = log.trace = true;
  FrameAnalysis fa;
  // Fills the histogram by hand and fixes the divisor at 10000, so a bin value of 4000 reads as a
  // share of 0.4. The bins need not add up to the divisor.
  auto skipWith = [&](std::vector<std::pair<int, float>> bins) {
    fa.Hist = cv::Mat::zeros(256, 1, CV_32FC1);
    for (auto [i, v] : bins) fa.Hist.at<float>(i) = v;
    fa.HistPixels = 100 * 100;
    fa.UpdateSkipCurrentFrame(log);
    return fa.SkipCurrentFrame;
  };
  EXPECT_FALSE(skipWith({{0, 4000}, {1, 4000}, {2, 500}}));  // exactly 0.85
  // 8501 / 10000 is 0.8501, just above the limit, though the log line rounds it to 0.850.
  EXPECT_TRUE(skipWith({{0, 4000}, {1, 4000}, {2, 501}}));
  EXPECT_TRUE(log.HasLine("SkipCurrentFrame - Hist Value: 000, 0.850"));
  // The windows starting at 98 and 99 hold only 0.3 and 0.6; the one starting at 100 is the first
  // above the limit, and its first bin is logged.
  EXPECT_TRUE(skipWith({{100, 3000}, {101, 3000}, {102, 3000}}));
  EXPECT_TRUE(log.HasLine("SkipCurrentFrame - Hist Value: 100, 0.900"));
  // The bins total 9000, but no three adjacent ones hold more than 6000, a share of 0.6.
  EXPECT_FALSE(skipWith({{100, 3000}, {102, 3000}, {104, 3000}}));  // spread out

  fa.Hist = cv::Mat::zeros(128, 1, CV_32FC1);  // misshapen
  // Set beforehand, so that the check below proves the flag is cleared and not merely left alone.
  fa.SkipCurrentFrame = true;
  fa.UpdateSkipCurrentFrame(log);
  EXPECT_FALSE(fa.SkipCurrentFrame);
  fa.Hist.release();
  fa.SkipCurrentFrame = true;
  fa.UpdateSkipCurrentFrame(log);
  EXPECT_FALSE(fa.SkipCurrentFrame);
}

TEST(SkipCurrentFrame, OnlyTheWatchedPixelsCount) {
  // A picture black but for one textured region: as a whole it is nearly all
  // dark and skips; counted over a mask that keeps that region it does not,
  // unless the region is itself nearly uniform.
  const cv::Rect region(10, 10, 20, 20);
  // At least 18800 of the 19200 pixels are black, a share of about 0.98, which is why the unmasked
  // case skips.
  cv::Mat textured = cv::Mat::zeros(120, 160, CV_8UC3);
  SmoothTexture(20, 20).copyTo(textured(region));
  cv::Mat flat = cv::Mat::zeros(120, 160, CV_8UC3);
  // Equalising moves the 400 grey pixels from 40 to 255, since they are the only ones above black.
  // Counted over the mask they all fall in bin 255, so only the last window, bins 253 to 255,
  // finds them.
  flat(region).setTo(cv::Scalar(40, 40, 40));
  cv::Mat regionMask = cv::Mat::zeros(120, 160, CV_8UC1);
  regionMask(region).setTo(255);
  struct Case {
    const char* name;
    const cv::Mat& picture;
    cv::Mat mask;
    bool skip;
  };
  for (const Case& c : {Case{"whole picture", textured, cv::Mat(), true},
                        Case{"textured region", textured, regionMask, false},
                        Case{"uniform region", flat, regionMask, true},
                        Case{"whole textured picture", SmoothTexture(160, 120), cv::Mat(), false}}) {
    SCOPED_TRACE(c.name);
    FrameAnalysis fa;
    velnor::testing::RecordingLogger log;
    fa.UpdateGeneralTrackingWithGrey(FlowGrey(c.picture), c.mask, log);
    EXPECT_EQ(fa.HistPixels, c.mask.empty() ? 160.0 * 120 : 400.0);
    // The bins must add up to the divisor; if the two were counted over different pixels, the
    // shares would be wrong.
    EXPECT_EQ(cv::sum(fa.Hist)[0], fa.HistPixels);
    fa.UpdateSkipCurrentFrame(log);
    EXPECT_EQ(fa.SkipCurrentFrame, c.skip);
  }
}

TEST(Histogram, ChannelsAndFormats) {
  cv::Mat img(10, 10, CV_8UC3, cv::Scalar(1, 2, 200));
  cv::Mat h = CalculateHistogram(img, {2}, {256});
  ASSERT_EQ(h.rows, 256);
  // All 10 x 10 pixels hold 200 in channel 2, so one bin takes the whole count.
  EXPECT_EQ(h.at<float>(200), 100);
  // A grey picture has no channel 2: its only channel is used.
  cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(CalculateHistogram(grey, {2}, {256}).at<float>(7), 100);
  EXPECT_TRUE(CalculateHistogram(cv::Mat(), {0}, {256}).empty());
}

TEST(FrameFormat, BringsPicturesToEightBitBgr) {
  cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(9));
  // 16-bit values shrink by 257, so 65535 becomes 255 and 257 * 100 becomes 100.
  cv::Mat sixteen(4, 4, CV_16UC3, cv::Scalar(65535, 0, 257 * 100));
  cv::Mat bgra(4, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  cv::Mat floating(4, 4, CV_32FC1, cv::Scalar(1.0));
  EXPECT_EQ(ToBgr8(grey).at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
  EXPECT_EQ(ToBgr8(sixteen).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 100));
  EXPECT_EQ(ToBgr8(bgra).at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  // A float picture is read on a scale where 1.0 is full brightness.
  EXPECT_EQ(ToBgr8(floating).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  cv::Mat bgr(4, 4, CV_8UC3);
  // An 8-bit three-channel picture comes back with the same pixels in memory, so writing to the
  // result would change the caller's frame.
  EXPECT_EQ(ToBgr8(bgr).data, bgr.data);  // shared, not copied
  EXPECT_TRUE(ToBgr8(cv::Mat()).empty());
}

}  // namespace
}  // namespace velnor::tracking
