#include <cmath>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/numeric.h"
#include "velnor-video-tracking/tracking_target_list.h"
#include "window/moving_window.h"

namespace velnor::tracking {
namespace {

// The output speed: the weighted mean of the elected speeds (divided by the
// sum of the weights, 21), truncated; NaN (a window of another length than
// the weights) gives 0. Ten values 1 give 1 and ten values 10 give 10.
int32_t WeightedSpeed(const window::MovingWindow& w) {
  return ClampToInt32(window::WeightedMean(w.Slice(), maxSpeedWeights));
}

// The election's own figure, which the targets read back as the global speed
// (histogram threshold, pool ageing): the weighted sum over 25, not over the
// weights' 21, so it runs a little below the output speed (4.96 for eight 4s
// and two 8s, where the output speed is 5.90). A window of another length
// than the weights gives 0.
constexpr double kElectionDivisor = 25;

int32_t ElectionSpeed(const window::MovingWindow& w) {
  const auto values = w.Slice();
  if (values.size() != maxSpeedWeights.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += maxSpeedWeights[i] * values[i];
  return ClampToInt32(sum / kElectionDivisor);
}

}  // namespace

int32_t TrackingTargetList::ElectTargetAsPrimary(const std::shared_ptr<TrackingTarget>& top) {
  // A group made while its target had not begun a cycle was chosen by an
  // angle the target never moved along (0, so not even the target itself is
  // a member); kept, it would hold the election at its minimum for as long as
  // that target leads. It is made again once the target has a direction.
  const bool stale = LastPrimaryTargetGroup && !LastPrimaryTargetGroup->TargetHadDirection && top->HasCycle();
  if (!LastPrimaryTargetGroup || LastPrimaryTargetGroup->Target != top || stale)
    LastPrimaryTargetGroup = CreatePrimaryTargetGroup(top, *this);
  const int32_t s = LastPrimaryTargetGroup->ElectMaxSpeed();
  MaxSpeedWindow.PushBack(static_cast<double>(s));
  LastMaxSpeed = Enabled ? ElectionSpeed(MaxSpeedWindow) : 0;
  return LastMaxSpeed;
}

void TrackingTargetList::ApplySpeedPanalties(int32_t /*elected*/) {
  if (LastPrimaryTargetGroup && LastPrimaryTargetGroup->Group &&
      LastPrimaryTargetGroup->Group->LastWindowedRelAvgMagnitudeChange < -0.1)
    LastPrimaryTargetGroup->Group->AdjustSpeedAbs(0.5);
  const auto values = MaxSpeedWindow.Slice();
  if (values.size() < 2) return;
  if (values[values.size() - 1] + values[values.size() - 2] != 0) return;
  const double shift = MaskBGSubtractor ? window::Mean(AverageShiftWindow.Slice()) : 0.0;
  if (!(shift < 0.1)) return;  // also when there is no shift yet (NaN)
  if (Debug) LogString(Sprintf(".. Average Shift: %f", shift));
  for (size_t i = 0; i + 2 < maxSpeedWeights.size(); ++i) MaxSpeedWindow.PushBack(0);
}

int32_t TrackingTargetList::MaxSpeed() const { return Enabled ? WeightedSpeed(MaxSpeedWindow) : 0; }

double TrackingTargetList::AverageRecentOptFlowProcessDuration() const {
  const double mean = window::Mean(OptFlowProcessTime.Slice());
  return std::isnan(mean) ? 0.0 : std::trunc(mean);
}

}  // namespace velnor::tracking
