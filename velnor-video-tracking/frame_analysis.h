#pragma once

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>

#include "velnor-core/logger.h"
#include "velnor-video-tracking/foreground_depth.h"
#include "window/moving_window.h"

namespace velnor::tracking {

// Pyramid levels and averaging window of the dense flow for a depth class.
struct FlowParams {
  int levels = 2;
  int windowSize = 18;
};
FlowParams FlowParamsForDepth(ForegroundDepth depth);

// The dense flow call itself (pyramid scale 0.5, 3 iterations, polynomial
// neighbourhood 7, sigma 1.5, flags 0) from `previous` to `next` (8-bit grey,
// same size) into `flow` (32-bit, two channels).
void CalcFarnebackFlow(const cv::Mat& previous, const cv::Mat& next, FlowParams params, cv::Mat& flow);

// The grey picture the flow works on, from an 8-bit (B, G, R) picture.
cv::Mat FlowGrey(const cv::Mat& bgr);

// The flow input made from an 8-bit (B, G, R) picture: grey, then equalised.
cv::Mat EqualisedGrey(const cv::Mat& bgr);

// The flow in polar form: its 5x5 median into `median`, then the length of
// each vector into `magnitude` and its direction in degrees into `angle`.
void FlowToPolar(const cv::Mat& flow, cv::Mat& median, cv::Mat& magnitude, cv::Mat& angle);

// The per-frame image state of the tracking engine: the foreground mask with
// its depth class, the dense flow split into magnitude and angle, the grey
// histogram of the flow input and the skip decision. The target list owns one
// (its fields are the list's own) and drives the steps in its order.
//
// Logging goes through the `log` argument, the list itself: a "Debug" line is
// written when log.ShouldLogDebug(), a "Debug and Trace" line when
// log.ShouldLogTrace().
struct FrameAnalysis {
  cv::Ptr<cv::BackgroundSubtractorMOG2> MaskBGSubtractor;  // made by the first UpdateFGMask
  cv::Mat FGMask;            // 8-bit, 255 foreground, 0 background
  ForegroundRatio FGRatio = 0;
  ForegroundDepth LastFGDepth = kDepthClose;
  cv::Mat LastFrameGrey;     // equalised grey image of the last flow step
  cv::Mat FrameFlowRaw;      // CV_32FC2
  cv::Mat FrameFlowMedian;   // CV_32FC2, 5x5 median of the raw flow
  cv::Mat FrameFlowMagnitude;  // CV_32FC1
  cv::Mat FrameFlowAngle;      // CV_32FC1, degrees 0 up to 360
  cv::Mat Hist;              // 256 x 1 CV_32F; empty until the first flow step
  double HistPixels = 0;     // the number of pixels Hist counts
  window::MovingWindow OptFlowProcessTime{1000, 10};  // whole milliseconds of the flow call
  bool SkipCurrentFrame = false;

  // Background subtraction of the (B, G, R) frame into FGMask; updates
  // FGRatio and LastFGDepth when the mask has foreground pixels.
  void UpdateFGMask(const cv::Mat& frame, Logger& log);

  // The flow step over the masked frame (the list runs its precision
  // targets' step after it). An empty masked frame logs "WARNING: Empty frame
  // received!" and changes nothing. A previous grey image of another size
  // counts as absent.
  void UpdateGeneralTrackingWithFrame(const cv::Mat& maskedFrame, Logger& log);
  // The same step from the masked frame's FlowGrey (the grey of the frame,
  // 0 outside the mask: the same pixels, without a three-channel copy). The
  // histogram counts only the pixels the mask keeps (an empty mask keeps all).
  void UpdateGeneralTrackingWithGrey(const cv::Mat& maskedGrey, const cv::Mat& mask, Logger& log);

  // Hist = the 256-bin histogram of channel 0 of the image over the mask
  // (all pixels when it is empty); HistPixels = the pixels it counts.
  void UpdateHistogram(const cv::Mat& image, const cv::Mat& mask = cv::Mat());

  // SkipCurrentFrame = some three adjacent bins of Hist hold more than 0.85
  // of the HistPixels pixels it counts. Over the mask only, so that the black
  // outside a masked frame never makes it skip: only a picture whose watched
  // regions are nearly all dark does.
  void UpdateSkipCurrentFrame(Logger& log);

  // Releases every matrix and the subtractor.
  void Release();
};

}  // namespace velnor::tracking
