/*
 * Measures one box of the optical-flow images per frame and turns back-and-forth motion into a
 * speed level from 0 to 10. Update drives everything: with no cycle yet, a strong enough peak
 * begins one; afterwards a frame either completes a swing in the opposite direction through
 * NextCycle or goes to ContinueCycle. CyAngleWindow links these steps, because its mean sets the
 * direction expected next. Only NextCycle computes a new speed, from the averaged cycle duration
 * and the swing's magnitude. The copied settings, such as SampleRate and LastGlobalSpeed, must be
 * set before Update, which reads them as they stand.
 */
#include "velnor-video-tracking/tracking_target.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/angles.h"
#include "velnor-video-tracking/histogram.h"
#include "velnor-video-tracking/numeric.h"

namespace velnor::tracking {

namespace {

// Frames reach the target as 8-bit B, G, R, so channel 2 is red.
constexpr int kHistogramChannel = 2;
constexpr int kHistogramBins = 256;
// Stands in for the expected return time until NextCycle has a measured duration to use.
constexpr auto kFirstCycleExpectedWithin = std::chrono::seconds(3);
constexpr int32_t kMaxSpeed = 10;

int64_t WholeMilliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

Clock::time_point PlusMilliseconds(Clock::time_point t, double ms) {
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(RoundToInt64(ms)));
}

// The potential speed as a level; an infinite cyclical speed (two completions
// within one millisecond) is held at the top level rather than converted.
int32_t PotentialSpeedLevel(double l) {
  if (std::isinf(l)) return l > 0 ? kMaxSpeed : 0;
  return ClampToInt32(l);
}

// 255 where the angle lies in one of the ranges, bounds included.
cv::Mat InRanges(const cv::Mat& angles, const AngleCriteria& ranges) {
  cv::Mat mask;
  for (const AngleRange& r : ranges.Ranges) {
    cv::Mat in;
    cv::inRange(angles, cv::Scalar(r.Lower), cv::Scalar(r.Upper), in);
    // The first range's matrix becomes the mask itself; since each pass declares a fresh matrix,
    // the next inRange cannot overwrite it.
    if (mask.empty())
      mask = in;
    else
      cv::bitwise_or(mask, in, mask);
  }
  return mask;
}

}  // namespace

std::string CreateUniqueIDForContour(const Contour& contour) {
  const Rectangle& b = contour.Bounds;
  return Sprintf("(%d,%d),(%d,%d)", b.Min.x, b.Min.y, b.Max.x, b.Max.y);
}

// Keeps plain pointers to the logger and the clock, so both must outlive the target. The logger
// may be null. The key is taken from the box once and does not follow later changes to Contour.
TrackingTarget::TrackingTarget(int64_t sampleRate, Logger* logger, const tracking::Contour& contour, Clock& clock)
    : Contour(contour), SampleRate(sampleRate), uniqueKey_(CreateUniqueIDForContour(contour)), logger_(logger),
      clock_(&clock) {
  BetweenCycleTimeout = MinSamplesBetweenCycle();
  for (int i = 0; i < 10; ++i) CySpeedWindow.PushBack(1);
}

TrackingTarget::~TrackingTarget() { ReleaseHistogram(); }

std::shared_ptr<TrackingTarget> CreateTrackingTarget(int64_t sampleRate, Logger* logger, const Contour& contour,
                                                     Clock& clock) {
  return std::make_shared<TrackingTarget>(sampleRate, logger, contour, clock);
}

// Values above 80 count as full: 81 gives 1, while 80 gives 0.8 and 50 gives 0.5.
double TrackingTarget::CycleTimeOutRatio() const {
  const double r = CycleTimeout / 100;
  return r > 0.8 ? 1 : r;
}

double TrackingTarget::MinSamplesBetweenCycle() const {
  // The list never samples fewer than every frame.
  const double rate = SampleRate < 1 ? 1.0 : double(SampleRate);
  // Sample rate 1 gives 6 analysed frames and rate 3 gives 2; any rate above 6 floors to 0, so
  // CanCycle holds at once.
  const double v = std::floor(30.0 / rate / 5.0);
  return v > 0 ? v : 0;
}

int64_t TrackingTarget::MagnitudeThreshold1() const {
  // At sample rate 3 this is 5 with high sensitivity (5.1 rounded) and 8 without (8.1 rounded).
  return RoundToInt64((HighSensitivity ? 1.7 : 2.7) * double(SampleRate));
}

// With LastSpeed 5, a windowed speed of 9 gives 6, 4 gives 4, and 1 gives 3.
int32_t TrackingTarget::AdjustedSpeed(int32_t o) const {
  int32_t n = LastSpeed;
  if (LastSpeed < o) {
    n = LastSpeed + 1;
  } else if (o < LastSpeed - 1) {
    n = LastSpeed - 2;
  } else if (o == LastSpeed - 1) {
    n = LastSpeed - 1;
  }
  return std::clamp(n, 0, kMaxSpeed);
}

void TrackingTarget::SetLastSpeed(int32_t n) {
  // Must come before LastSpeed is overwritten, or the old and new speeds would be equal.
  LastSpeedChange = RelDirectionOfChangeInt(LastSpeed, n);
  if (n >= 2) Confidence += 1;
  LastSpeed = n;
}

cv::Mat TrackingTarget::CalculateHistogram(const cv::Mat& region) const {
  return tracking::CalculateHistogram(region, {kHistogramChannel}, {kHistogramBins});
}

void TrackingTarget::UpdateHistogram(const cv::Mat& region) {
  cv::Mat next = CalculateHistogram(region);
  Hist = next;  // the previous matrix is released with its last reference
}

void TrackingTarget::ReleaseHistogram() { Hist.release(); }

bool TrackingTarget::MatchHistogram(const cv::Mat& region, bool lowPower) const {
  const auto& table = lowPower ? histogramMatchThresholdsLowPower : histogramMatchThresholds;
  cv::Mat h = CalculateHistogram(region);
  // compareHist throws on histograms of different size or type. A released Hist also ends here, so
  // it matches nothing.
  if (Hist.empty() || h.empty() || Hist.size() != h.size() || Hist.type() != h.type()) return false;
  const float c = static_cast<float>(cv::compareHist(Hist, h, cv::HISTCMP_CORREL));
  const size_t index = static_cast<size_t>(std::clamp<int32_t>(LastGlobalSpeed, 0, kMaxSpeed));
  // The bar falls as the global speed rises: above 0.05 at speed 4, above 0.02 at speed 5.
  return double(c) > table[index];
}

void TrackingTarget::Update(const cv::Mat& region, const cv::Mat& magnitude, const CameraPenalty& penalty,
                            const cv::Mat& angle, std::optional<double> frameMeanMagnitude) {
  const Clock::time_point now = clock_->Now();
  double p = frameMeanMagnitude ? *frameMeanMagnitude
                                : (magnitude.empty() ? std::numeric_limits<double>::quiet_NaN() : cv::mean(magnitude)[0]);
  if (angle.empty() || magnitude.empty()) return;
  // A box outside the flow images (they come from a frame of another size) or
  // an empty picture region cannot be measured: skip the target this frame.
  const Rectangle box = Contour.Bounds.ClipTo(std::min(magnitude.cols, angle.cols), std::min(magnitude.rows, angle.rows));
  if (box.Empty() || region.empty()) return;

  // Counts measured frames only, since skipped ones have returned above. A limit of 2 therefore
  // blocks the first frame after a cycle and allows the second.
  if (BetweenCycleTimeout > 0) BetweenCycleTimeout -= 1;

  const cv::Mat angleView = angle(box.ToCv());
  const cv::Mat magnitudeView = magnitude(box.ToCv());
  const double boxAngle = cv::mean(angleView)[0];
  double peakValue = 0;
  cv::minMaxLoc(magnitudeView, nullptr, &peakValue);
  float boxPeak = static_cast<float>(peakValue);

  // Direction-weighted penalty, as the engine has always applied it: only
  // while the camera penalty is not armed.
  if (!penalty.Armed()) {
    const double g = DiffAngle(boxAngle, penalty.Angle);
    if (g < 90) {
      if (g < 60 || penalty.Magnitude > 6) {
        p = 1.5 * penalty.Magnitude;
      } else {
        // Between 60 and 90 degrees a small penalty is weakened with the angle: magnitude 4 at 72
        // degrees gives 4 * 0.7 = 2.8. From 90 degrees on, p stays the frame's mean magnitude.
        p = penalty.Magnitude * (1 - g / 240);
      }
    }
  }
  if (p > 10) {
    if (ShouldLogTrace()) LogString(Sprintf("Camera Penalty Applied: %.0f (Angle: %.0f)", p, penalty.Angle));
    boxPeak = boxPeak - static_cast<float>(p);
  }

  if (!HasCycle()) {
    if (boxAngle != 0 && boxPeak > static_cast<float>(MagnitudeThreshold1())) {
      // Update stores the histogram only here, so later swings are compared with the region as it
      // looked when the first cycle began.
      UpdateHistogram(region);
      BeginCycle(now, boxAngle, boxPeak);
    }
    return;
  }

  // Never empty here, because both BeginCycle and NextCycle append an angle.
  const double base = window::Mean(CyAngleWindow);
  const double expected = WrapAngle(base + 180);
  // The return window: (lo, hi), or (0, hi) and (lo, 360) when it runs through 0.
  const AngleCriteria returnWindow = GetRangesForAngle(expected, CyAngleThreshold);
  const double lo = returnWindow.Ranges.back().Lower;
  const double hi = returnWindow.Ranges.front().Upper;
  if (ShouldLogTrace())
    LogString(Sprintf("Original Angle: %.0f, Next Cycle Range Threshold: %.0f - %.0f", base, lo, hi));

  const cv::Mat mask = InRanges(angleView, returnWindow);
  // With no pixel in the return window m stays 0, which the test below takes as no return.
  const double m = cv::countNonZero(mask) > 0 ? cv::mean(angleView, mask)[0] : 0.0;
  // The peak under the mask; magnitudes are never negative, so this is the
  // peak of a copy zeroed outside the mask, without making the copy.
  double maskedPeak = 0;
  cv::minMaxLoc(magnitudeView, nullptr, &maskedPeak, nullptr, nullptr, mask);
  const float t = static_cast<float>(maskedPeak) - static_cast<float>(p);

  if (m > 0 && t > 0) {
    const double u = DiffAngle(m, expected);
    // Falls from 1 at the expected angle to 0.5 at the full threshold; with 44, an angle 22
    // degrees off scales by 0.75.
    const float w = static_cast<float>(1 - u / (2 * CyAngleThreshold));
    if (ShouldLogTrace())
      LogString(Sprintf("Target Angle Matched: %f, Actual Angle: %f, Scale: %f", expected, m, double(w)));
    const float s = w * t;
    // The histogram is computed only once the scaled magnitude passes. Failing any test makes the
    // frame a continuation.
    if (s > 1 && MatchHistogram(region, LowPowerMode) && CanCycle()) {
      NextCycle(now, m, s);
      return;
    }
  }
  ContinueCycle(now, boxAngle, boxPeak);
}

void TrackingTarget::BeginCycle(Clock::time_point now, double angle, double magnitude) {
  if (ShouldLogTrace()) LogString(Sprintf("Begun Cycle Baring: %f degrees, %f magnitude", angle, magnitude));
  Cycles = 1;
  LastAngle = angle;
  LastMagnitude = magnitude;
  LastCycleTime = now;
  NextCycleTime = now + kFirstCycleExpectedWithin;
  CycleLatePerc = 0;
  ResetCycleTimeout();
  ResetBetweenCycleSampleLimit();
  AppendDirection(angle);
}

void TrackingTarget::ContinueCycle(Clock::time_point now, double angle, double magnitude) {
  if (ShouldLogTrace()) LogString(Sprintf("Cycle Continuation: %f degrees, %f magnitude", angle, magnitude));
  AppendDirection(angle);
  LastAngle = window::Mean(CyAngleWindow);
  AccumulateMag(magnitude);
  // Until the return is due, each frame repeats the current speed in the window; a late frame adds
  // nothing and records the delay as a percentage instead. 100 ms late after a 400 ms cycle gives
  // 25.
  if (NextCycleTime && *NextCycleTime > now) {
    CySpeedWindow.PushBack(LastSpeed);
  } else {
    const Clock::time_point expectedAt = NextCycleTime.value_or(now);
    CycleLatePerc = double(WholeMilliseconds(now - expectedAt)) / (LastCycleDuration / 100);
  }
}

void TrackingTarget::NextCycle(Clock::time_point now, double angle, double magnitude) {
  ResetCycleTimeout();
  ResetBetweenCycleSampleLimit();
  // The next return is judged against this swing alone: after one at 270 degrees, the next is
  // expected near 90.
  ClearDirection();
  AppendDirection(angle);
  // LastMagnitude still holds the sum gathered over the finished swing; it is replaced at the end.
  CyMagnitudeWindow.PushBack(LastMagnitude);
  CyDurationWindow.PushBack(double(WholeMilliseconds(now - LastCycleTime.value_or(now))));
  const double d = window::Mean(CyDurationWindow.Slice());
  NextCycleTime = PlusMilliseconds(now, d);
  CycleLatePerc = 0;
  if (ShouldLogTrace())
    LogString(Sprintf("Next Cycle Baring: %f degrees, %f magnitude (Prev: %f, %f, Dur: %fms)", angle, magnitude,
                      LastAngle, LastMagnitude, d));
  Cycles += 1;

  const double mag = magnitude > 10 ? 10 : magnitude;
  // Equals 2500 / d: an average of 500 ms gives 5, and one above about 3571 ms falls under 0.7 and
  // counts as no speed.
  const double h = 250 / d * 10;
  double k = mag / 25 * 10;
  k = k - 0.3 * Contour.SizeRatio * k;

  double potential;
  if (h < 0.7) {
    potential = 0;
  } else if (h < 1) {
    potential = 1;
  } else {
    const double a = std::floor(0.5 * k + 0.5 * h);
    const double r = std::floor(k / 3 + h);
    const double c = std::ceil((3 * h + a) / 4);
    // With d = 400, magnitude 10 and SizeRatio 0, h is 6.25 and k is 4, so a = 5, c = 6 and r = 7.
    // High sensitivity takes 6; otherwise h exceeds c and 7 is taken.
    potential = (HighSensitivity || !(h > c)) ? c : r;
  }
  const int32_t l = PotentialSpeedLevel(potential);

  CySpeedWindow.PushBack(l);
  if (l < 2) {
    // Five entries in all, one per weight, so older speeds cannot hold the mean up.
    for (int i = 0; i < 4; ++i) CySpeedWindow.PushBack(l);
  } else if (LastSpeed > 3 && l < LastSpeed - 1) {
    // Four entries in all, leaving an older speed only the smallest weight.
    for (int i = 0; i < 3; ++i) CySpeedWindow.PushBack(l);
  }
  const int32_t o = ClampToInt32(window::WeightedMean(CySpeedWindow.Slice(), cycleSpeedWeights));
  const int32_t n = AdjustedSpeed(o);
  if (ShouldLogDebug())
    LogString(Sprintf("Stats: Adjusted Speed=%d, Potential Speed=%d, Cyclical Speed=%f, Windowed Speed=%d, "
                      "[Average Interval:%.4fms, Cycle Count:%.0f]",
                      n, l, h, o, d, Cycles));
  SetLastSpeed(n);
  // Must precede the reset of LastMagnitude below, from which the next swing's sum starts.
  LastCycleMagnitude = LastMagnitude;
  LastCycleDuration = d;
  LastCycleTime = now;
  LastMagnitude = mag;
}

void TrackingTarget::ExitWithError(const std::string& text) {
  if (logger_) logger_->ExitWithError(text);
}

void TrackingTarget::LogString(const std::string& text) {
  // Trace lines pass this debug test too, so they need both levels on.
  if (logger_ && logger_->ShouldLogDebug()) logger_->LogString(Sprintf("[Target/%s]: %s", uniqueKey_.c_str(), text.c_str()));
}

bool TrackingTarget::ShouldLogDebug() const { return logger_ && logger_->ShouldLogDebug(); }
bool TrackingTarget::ShouldLogTrace() const { return logger_ && logger_->ShouldLogTrace(); }

}  // namespace velnor::tracking
