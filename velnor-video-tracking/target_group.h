#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "velnor-core/logger.h"
#include "velnor-core/wrapped_logger.h"
#include "velnor-video-tracking/angles.h"
#include "velnor-video-tracking/tracking_target.h"
#include "window/moving_window.h"

namespace velnor::tracking {

class TrackingTargetList;

// Tracked targets judged together: their mean cycle magnitude over time and
// the speed elected from their levels. A group refers to its members; they
// stay alive while any group or the list holds them.
class TrackingTargetGroup {
 public:
  // Members by unique key; a later target with the same key replaces the
  // earlier one here but is counted again in Count.
  std::map<std::string, std::shared_ptr<TrackingTarget>> TargetMap;
  window::MovingWindow GroupAvgMagnitudeWindow{3000, 30};
  window::MovingWindow GroupAvgMagnitudeChangeWindow{3000, 30};
  double LastRelAvgMagnitudeChange = 0;
  double LastAvgMagnitude = 0;
  double LastAvgCycles = 0;
  double LastWindowedAvgMagnitude = 0;
  double LastWindowedRelAvgMagnitudeChange = 0;
  int64_t Count = 0;
  int64_t UpdateCount = 0;
  std::shared_ptr<WrappedLogger> Logger;

  void Add(const std::shared_ptr<TrackingTarget>& target);

  // One step of the running averages and their windows.
  void Update();
  // Every member's LastSpeed times the factor (halves away from zero).
  void AdjustSpeedAbs(double factor);
  // Mean LastCycleMagnitude and mean Cycles of all members; NaN for none.
  std::pair<double, double> CalcBasicAverages() const;
  // The mean of the highest levels that make up `proportion` of the members
  // still cycling, at least `minimum`.
  int32_t CalcMaxSpeed(int32_t minimum, double proportion) const;
  void RecordStats();
  void RecordUpdateStats();
  // The members moving along the axis of `angle` (either way), as a new
  // group that logs under this group's tag, already updated once.
  std::pair<std::shared_ptr<TrackingTargetGroup>, AngleCriteria> FindTrackersByAngle(double angle,
                                                                                     double width) const;

  bool Debug() const { return Logger && Logger->ShouldLogDebug(); }
  void Log(const std::string& text) const {
    if (Logger) Logger->LogString(text);
  }
};

// An empty group logging through a wrapped `logger` tagged
// "[TargetGroup/<address>] ", with the logger's switches taken now.
std::shared_ptr<TrackingTargetGroup> CreateTrackingTargetGroup(velnor::Logger* logger);

// A group of every target of the list, logging through the list.
std::shared_ptr<TrackingTargetGroup> CreateTrackingTargetGroupFromList(TrackingTargetList& list);

// The group of the list's top target: the targets moving along its axis.
class ElectedPrimaryTargetGroup {
 public:
  std::shared_ptr<TrackingTarget> Target;
  std::shared_ptr<TrackingTargetGroup> Group;
  AngleCriteria Criteria;
  int32_t LastMaxSpeed = 0;
  std::shared_ptr<WrappedLogger> logger;
  // Whether Target had begun a cycle (and so had a direction) when the group
  // was made; a group made without one is rebuilt once it has.
  bool TargetHadDirection = false;

  // The speed of this frame from the top target and its group.
  int32_t ElectMaxSpeed();
};

std::shared_ptr<ElectedPrimaryTargetGroup> CreatePrimaryTargetGroup(const std::shared_ptr<TrackingTarget>& top,
                                                                    TrackingTargetList& list);

}  // namespace velnor::tracking
