/*
 * Turns the movement of one tracked box into a cycle count and a speed level. Track moves
 * Contour.Bounds with the object tracker and Update measures how far the box's centre lies from
 * the origin, so Track has to come first for a frame's new position to count. Update works in
 * stages that can each return early: collecting samples, recognising a turn, and scoring the time
 * between turns of the same sense. Its windows carry the state from frame to frame.
 */
#include "velnor-video-tracking/precision_tracking_target.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/numeric.h"
#include "velnor-video-tracking/tracking_target.h"

namespace velnor::tracking {
namespace {

constexpr double kDistanceStep = 7;  // pixels per distance step
constexpr size_t kMinSamples = 9;
constexpr size_t kTurnsBeforeCounting = 3;
constexpr double kStillCycleMs = 3000;
constexpr double kMinAreaRatio = 0.75;
constexpr double kMaxAreaRatio = 1.75;
constexpr int32_t kMaxLevel = 10;

}  // namespace

// The key comes from the starting box and is not renewed as Contour.Bounds moves. The logger may
// be null; logger and clock are held as plain pointers and must outlive the target.
PrecisionTrackingTarget::PrecisionTrackingTarget(const tracking::Contour& contour, cv::Point origin,
                                                 std::unique_ptr<ObjectTracker> tracker, Logger* logger, Clock& clock)
    : Contour(contour),
      LastPointOfOrigin(origin),
      OriginalTargetArea(static_cast<double>(contour.Bounds.Area())),
      Tracker(std::move(tracker)),
      uniqueKey_(CreateUniqueIDForContour(contour)),
      logger_(logger),
      clock_(&clock) {
  for (size_t i = 0; i < precisionDurationWeights.size(); ++i) CyDurationWindow.PushBack(kStillCycleMs);
}

bool PrecisionTrackingTarget::Track(const cv::Mat& image) {
  if (!Tracker || image.empty()) return false;
  try {
    if (!IsInitialised) {
      // Only the part of the box inside the picture can be learnt.
      const Rectangle box = Contour.Bounds.ClipTo(image.cols, image.rows);
      // IsInitialised stays false here, and also when Init throws, so a later call tries again.
      if (box.Empty()) return false;
      Tracker->Init(image, box);
      IsInitialised = true;
      return true;
    }
    const ObjectTracker::Result r = Tracker->Update(image);
    if (!r.found) return false;
    // Without a usable reference area no result is plausible.
    if (!(OriginalTargetArea > 0) || !std::isfinite(OriginalTargetArea)) return false;
    // Measured before clipping, so a target leaving the picture is not refused for the part cut
    // off: a 20 x 20 box half out on both axes keeps ratio 1, not 0.25.
    const double ratio = static_cast<double>(int64_t{r.box.Dx()} * int64_t{r.box.Dy()}) / OriginalTargetArea;
    if (!(ratio >= kMinAreaRatio && ratio <= kMaxAreaRatio)) return false;
    const Rectangle inside = r.box.ClipTo(image.cols, image.rows);
    // This also catches a box with both sides negative, whose product is positive and can pass the
    // ratio test.
    if (inside.Empty()) return false;
    Contour.Bounds = inside;
    return true;
  } catch (const std::exception&) {
    // A tracker that cannot work on this picture has lost the region.
    return false;
  }
}

void PrecisionTrackingTarget::Update(const cv::Mat& /*frame*/, int64_t /*penaltyTimeout*/, double /*penaltyAngle*/,
                                     double /*penaltyMagnitude*/) {
  const cv::Point origin = LastPointOfOrigin;
  const cv::Point centre = RectangleCentre(Contour.Bounds);
  // City-block distance in whole steps: origin (10,10) and centre (31,10) give floor(21 / 7) = 3.
  const double dist =
      std::floor((std::fabs(double(origin.x) - centre.x) + std::fabs(double(origin.y) - centre.y)) / kDistanceStep);
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now().time_since_epoch()).count();
  auto sample = std::make_shared<window::DistRelativeToOrigin>();
  sample->Origin = origin;
  sample->Location = centre;
  sample->Distance = dist;
  sample->Time = ms;
  MovingDistWindow.PushBack(sample);
  if (ShouldLogTrace())
    LogString(Sprintf("Movement Data [Origin=(%d,%d), Location=(%d,%d), Distance=%0.f, Time=%lld]", origin.x,
                      origin.y, centre.x, centre.y, dist, static_cast<long long>(ms)));

  const auto samples = MovingDistWindow.Slice();
  const size_t n = samples.size();
  if (n < kMinSamples) return;
  const int d = RelDirectionOfChangeFloat(samples[n - 2]->Distance, dist).AsInt();
  // A moving newest step needs the three steps before it to agree; a flat one needs six, which
  // makes eight equal samples. With at least nine samples the cut is 1 or more, so the unsigned
  // index below cannot wrap.
  const size_t cut = d != DirectionOfChange::kNone ? n - 5 : n - 8;
  LogString(Sprintf("Samples Cut Off For Change: %d", static_cast<int>(cut)));
  // The steps before the newest, read backwards, ran the other way or were flat.
  for (size_t i = n - 3;; --i) {
    // Compared from newer to older, so a fall in time reads as a rise: the distances 3, 2, 1, 0, 1
    // end in an upward turn.
    const int back = RelDirectionOfChangeFloat(samples[i + 1]->Distance, samples[i]->Distance).AsInt();
    if (back != d && back != DirectionOfChange::kNone) return;
    if (i == cut) break;
  }

  // Only turns in the sense of the last recorded one count.
  const size_t turnsBefore = CyclePhaseWindow.Len();
  // The first turn, whatever its sense, sets the sense that later turns must match; it has no
  // predecessor to give a duration.
  if (turnsBefore == 0) {
    auto turn = std::make_shared<window::DistRelativeToOrigin>();
    turn->Time = ms;
    turn->PhaseChange = d;
    CyclePhaseWindow.PushBack(turn);
    return;
  }
  const auto& last = CyclePhaseWindow.Slice().back();
  if (last->PhaseChange != d) return;
  const double v = static_cast<double>(ms - last->Time);
  if (ShouldLogDebug()) LogString(Sprintf("Phase Change: Direction=%d, Duration=%0.fms", d, v));
  auto turn = std::make_shared<window::DistRelativeToOrigin>();
  turn->Time = ms;
  turn->PhaseChange = d;
  turn->LastPhaseDuration = v;
  CyclePhaseWindow.PushBack(turn);

  // The mean of the durations before this one.
  const double mean = window::WeightedMean(CyDurationWindow.Slice(), precisionDurationWeights);
  int32_t b = 0;
  if (d != DirectionOfChange::kNone) {
    CyDurationWindow.PushBack(v);
    // The level comes from the mean before v joined: durations 3000, 3000, 3000, 1000, 1000 give
    // 25000 / 15 = 1667 ms and level 2.
    b = CalcSpeedFromCycleDuration(mean);
    CySpeedWindow.PushBack(b);
  } else {
    CyDurationWindow.PushBack(kStillCycleMs);
    for (int i = 0; i < 5; ++i) CySpeedWindow.PushBack(0);
  }
  // turnsBefore was read before this turn was pushed, so the fourth turn is the first to count;
  // earlier ones just fill the windows.
  if (turnsBefore < kTurnsBeforeCounting) return;

  const int32_t c = ClampToInt32(std::floor(window::Mean(CySpeedWindow.Slice())));
  if (ShouldLogDebug())
    LogString(Sprintf("Stats: Windowed Speed=%d, Potential Speed=%d, [Average Interval: %0.fms]", c, b, mean));
  Cycles += 1;
  LastCycleDuration = mean;
  SetLastSpeed(c);
  // Nothing here sets Enabled back to false, so one counted turn within one level of the global
  // speed is enough.
  if (std::abs(c - LastGlobalSpeed) < 2) Enabled = true;
}

int32_t PrecisionTrackingTarget::CalcSpeedFromCycleDuration(double durationMs) {
  if (!(durationMs > 0)) return 0;
  const int32_t level = RoundToInt32(precisionSpeedFactor / durationMs * 10);
  return level > kMaxLevel ? kMaxLevel : level;
}

void PrecisionTrackingTarget::SetLastSpeed(int32_t n) {
  // Has to precede the assignment of LastSpeed, or n would be compared with itself.
  LastSpeedChange = RelDirectionOfChangeInt(LastSpeed, n);
  if (n >= 2) Confidence += 1;
  LastSpeed = n;
}

void PrecisionTrackingTarget::ExitWithError(const std::string& text) {
  if (logger_) logger_->ExitWithError(text);
}

void PrecisionTrackingTarget::LogString(const std::string& text) {
  if (logger_ && logger_->ShouldLogDebug())
    logger_->LogString(Sprintf("[PrecisionTarget/%s]: %s", uniqueKey_.c_str(), text.c_str()));
}

bool PrecisionTrackingTarget::ShouldLogDebug() const { return logger_ && logger_->ShouldLogDebug(); }
bool PrecisionTrackingTarget::ShouldLogTrace() const { return logger_ && logger_->ShouldLogTrace(); }

}  // namespace velnor::tracking
