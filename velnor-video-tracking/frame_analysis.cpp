/*
 * Computes the per-frame image state: foreground mask, dense flow, histogram and skip decision.
 * The depth class left by the mask step picks the parameters of the next flow step. That step
 * equalises the grey picture, refreshes the histogram from it, measures the flow against the
 * stored previous picture and then stores the new one. The skip decision reads only the histogram,
 * so it must come after the flow step to speak of the current frame.
 */
#include "velnor-video-tracking/frame_analysis.h"

#include <chrono>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/frame_format.h"
#include "velnor-video-tracking/histogram.h"

namespace velnor::tracking {

namespace {
constexpr int kSubtractorHistory = 300;

#if defined(__SANITIZE_THREAD__)
// OpenCV runs its own parallel loops on a thread library that is not built
// for ThreadSanitizer, whose internal hand-offs it then reports as races.
// Under that sanitizer the loops run on the calling thread instead; the
// engine's own tasks stay parallel.
const bool kOpenCvSerialUnderThreadSanitizer = [] {
  // With 0 OpenCV runs its loops without threads. The call sits in a namespace-scope initialiser,
  // so no other code has to make it.
  cv::setNumThreads(0);
  return true;
}();
#endif

// The variance threshold grows with the picture's area: 640 x 360 gives 230400 / 6875, about 33.5.
constexpr double kVarThresholdDivisor = 6875;
constexpr double kSkipShare = 0.85;
}  // namespace

// More levels and a wider window catch larger movements, at a higher cost per frame. The default
// serves kDepthFar and unknown values alike.
FlowParams FlowParamsForDepth(ForegroundDepth depth) {
  switch (depth) {
    case kDepthVeryClose: return {6, 42};
    case kDepthClose: return {5, 32};
    case kDepthMiddle: return {2, 24};
    default: return {2, 18};
  }
}

void CalcFarnebackFlow(const cv::Mat& previous, const cv::Mat& next, FlowParams params, cv::Mat& flow) {
  cv::calcOpticalFlowFarneback(previous, next, flow, 0.5, params.levels, params.windowSize, 3, 7, 1.5, 0);
}

// Blue gets the weight 0.299 and red 0.114, so a pure red pixel of 255 becomes 29.
cv::Mat FlowGrey(const cv::Mat& bgr) {
  cv::Mat grey;
  // The red-first code on B, G, R frames is the engine's established weighting.
  cv::cvtColor(bgr, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

cv::Mat EqualisedGrey(const cv::Mat& bgr) {
  cv::Mat equalised;
  cv::equalizeHist(FlowGrey(bgr), equalised);
  return equalised;
}

void FlowToPolar(const cv::Mat& flow, cv::Mat& median, cv::Mat& magnitude, cv::Mat& angle) {
  // The median is taken for each channel on its own. For 32-bit float input medianBlur accepts no
  // aperture above 5.
  cv::medianBlur(flow, median, 5);
  cv::Mat parts[2];
  cv::split(median, parts);
  cv::cartToPolar(parts[0], parts[1], magnitude, angle, true);
}

void FrameAnalysis::UpdateFGMask(const cv::Mat& frame, Logger& log) {
  const cv::Mat bgr = ToBgr8(frame);
  if (bgr.empty()) return;
  if (!MaskBGSubtractor) {
    const double varThreshold = double(bgr.rows) * double(bgr.cols) / kVarThresholdDivisor;
    // The first usable frame fixes the threshold for the subtractor's lifetime. The last argument
    // turns shadow detection off, which keeps the mask to 0 and 255.
    MaskBGSubtractor = cv::createBackgroundSubtractorMOG2(kSubtractorHistory, varThreshold, false);
  }
  // A frame of another size makes the subtractor start its model afresh.
  MaskBGSubtractor->apply(bgr, FGMask);
  const int count = cv::countNonZero(FGMask);
  // A ratio of 0 would class as kDepthFar; returning here lets a still scene keep its last ratio
  // and class.
  if (count == 0) return;
  FGRatio = double(count) / (double(bgr.rows) * double(bgr.cols));
  const ForegroundDepth depth = ClassifyForegroundRatio(FGRatio);
  if (depth != LastFGDepth) {
    LastFGDepth = depth;
    if (log.ShouldLogDebug())
      log.LogString(Sprintf("Detected FG Depth Change: Depth=%lld [ForegroundRatio:%0.3f]",
                            static_cast<long long>(depth), FGRatio));
  }
}

void FrameAnalysis::UpdateGeneralTrackingWithFrame(const cv::Mat& maskedFrame, Logger& log) {
  if (maskedFrame.empty()) {
    log.LogString("WARNING: Empty frame received!");
    return;
  }
  UpdateGeneralTrackingWithGrey(FlowGrey(ToBgr8(maskedFrame)), cv::Mat(), log);
}

void FrameAnalysis::UpdateGeneralTrackingWithGrey(const cv::Mat& maskedGrey, const cv::Mat& mask, Logger& log) {
  if (maskedGrey.empty()) {
    log.LogString("WARNING: Empty frame received!");
    return;
  }
  cv::Mat equalised;
  cv::equalizeHist(maskedGrey, equalised);
  UpdateHistogram(equalised, mask);
  // A previous picture of another size (a new source took over) cannot be compared.
  if (LastFrameGrey.empty() || LastFrameGrey.size() != equalised.size()) equalised.copyTo(LastFrameGrey);

  // Until a mask step has set a class, this is the initial kDepthClose: 5 levels, window 32.
  const FlowParams params = FlowParamsForDepth(LastFGDepth);
  const auto start = std::chrono::steady_clock::now();
  CalcFarnebackFlow(LastFrameGrey, equalised, params, FrameFlowRaw);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  OptFlowProcessTime.PushBack(
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));

  FlowToPolar(FrameFlowRaw, FrameFlowMedian, FrameFlowMagnitude, FrameFlowAngle);
  // This must follow the flow call; stored earlier, each picture would be compared with itself and
  // show no motion.
  equalised.copyTo(LastFrameGrey);
}

void FrameAnalysis::UpdateHistogram(const cv::Mat& image, const cv::Mat& mask) {
  // A mask of another size or type is ignored and all pixels count. HistPixels below follows the
  // same choice, since it is the divisor of the skip shares.
  const bool masked = !mask.empty() && mask.size() == image.size() && mask.type() == CV_8UC1;
  cv::Mat next = CalculateHistogram(image, {0}, {256}, masked ? mask : cv::Mat());
  Hist = next;  // the previous matrix is released with its last reference
  HistPixels = masked ? double(cv::countNonZero(mask)) : double(image.total());
}

void FrameAnalysis::UpdateSkipCurrentFrame(Logger& log) {
  // Cleared before the checks, so a missing or misshapen histogram also ends an earlier skip.
  SkipCurrentFrame = false;
  if (Hist.empty() || Hist.rows != 256 || Hist.cols != 1 || Hist.type() != CV_32FC1) return;
  const double n = HistPixels;
  if (!(n > 0)) return;
  for (int i = 2; i < 256; ++i) {
    // The windows run from bins 0 to 2 up to bins 253 to 255. With 10000 pixels, a sum of 8500
    // gives 0.85 and passes on; 8501 skips.
    const float sum = Hist.at<float>(i - 2) + Hist.at<float>(i - 1) + Hist.at<float>(i);
    const double share = double(sum) / n;
    if (share > kSkipShare) {
      SkipCurrentFrame = true;
      if (log.ShouldLogTrace()) log.LogString(Sprintf("SkipCurrentFrame - Hist Value: %03d, %.03f", i - 2, share));
      return;
    }
  }
}

// The ratio, depth class, skip flag and timings keep their values. The next mask step makes a new
// subtractor with a threshold from its own frame, and the next flow step starts without a previous
// picture.
void FrameAnalysis::Release() {
  MaskBGSubtractor.release();
  FGMask.release();
  LastFrameGrey.release();
  FrameFlowRaw.release();
  FrameFlowMedian.release();
  FrameFlowMagnitude.release();
  FrameFlowAngle.release();
  Hist.release();
  HistPixels = 0;
}

}  // namespace velnor::tracking
