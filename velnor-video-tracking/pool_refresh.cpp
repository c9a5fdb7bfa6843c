/*
 * Renews the pool of general targets from the contours of the current foreground mask. A refresh
 * first sizes the ordinary and burst slots, then ages the cycling targets and drops those out of
 * time, and last fills free slots with candidates. Ageing has to come first, because it collects
 * the contours of the surviving targets, and filling tests each candidate against that list.
 */
#include <cmath>

#include "velnor-video-tracking/numeric.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {
namespace {

constexpr double kLowPowerPoolShare = 0.15;
constexpr double kBurstShare = 0.6000000000000001;
constexpr double kFifthShare = 0.2;
constexpr double kLowPowerOverlapRelief = 0.4;
constexpr double kBurstPenaltyMagnitude = 5;
constexpr double kNearBandSize = 100;

// Takes candidates from `from` (starting at `next`, which moves past every
// candidate taken) until one passes the overlap test; that one fills the slot.
bool FillSlot(TrackingTargetList& list, int64_t slot, const std::vector<Contour>& from, size_t& next,
              std::vector<Contour>& occupied, double threshold) {
  while (next < from.size()) {
    const Contour& candidate = from[next++];
    if (ContourIntersectsList(occupied, threshold, candidate)) continue;
    list.List[slot] = CreateTrackingTarget(list.SampleRate, &list, candidate, list.clock());
    // Blocks later candidates of the same refresh as well, so two new targets are held to the same
    // overlap test as old ones.
    occupied.push_back(candidate);
    return true;
  }
  return false;
}

}  // namespace

void TrackingTargetList::RefreshGeneral(const cv::Mat& frame) {
  UpdateFGMask(frame, *this);
  Contours = PrepareContours(FGMask);  // the previous set goes with its last record
  RefreshPool();
}

void TrackingTargetList::RefreshPool() {
  const std::vector<Contour> candidates = FindContours(Contours, FrameWidth, FrameHeight, LowPowerMode);
  std::vector<Contour> occupied;

  const int64_t pool = LowPowerMode ? ClampToInt64(kLowPowerPoolShare * static_cast<double>(TargetPoolSize))
                                    : TargetPoolSize;
  // A pool of 30 gives 18 burst slots, 30 to 47, and a fifth of 6.
  const int64_t burst = RoundToInt64(static_cast<double>(pool) * kBurstShare);
  const int64_t total = pool + burst;
  const int64_t fifth = RoundToInt64(static_cast<double>(pool) * kFifthShare);
  const double e = 5 - 5 * CyActivePersist;
  // Ageing doubles while the last top speed is below 2: with CyActivePersist at 0.7, e is 1.5 and
  // f is 1.5 or 3.
  const double f = LastMaxSpeed >= 2 ? e : 2 * e;
  const double threshold = LowPowerMode ? TargetOverlapThreshold - kLowPowerOverlapRelief : TargetOverlapThreshold;

  // Burst slots open while the camera pans and the leaders slow down.
  int64_t n = 0;
  std::vector<Contour> nearList;
  if (CameraPenalty.Timeout > 0 && CameraPenalty.Magnitude > kBurstPenaltyMagnitude) {
    const auto top = ListTop();
    if (!top.empty()) {
      int64_t d = 0;
      for (const auto& t : top)
        if (t->LastSpeedChange.IsEqual(DirectionOfChange::kDown)) ++d;
      if (d > 0) {
        if (top.front()->LastSpeed > 2)
          nearList = FindContoursNearTarget(Contours, FrameWidth, FrameHeight, kNearBandSize, top.front()->Contour);
        // With a fifth of 6, one to three slowing leaders open 3 burst slots and four or more open
        // 6.
        n = d > 3 ? fifth : fifth / 2;
      }
    }
  }

  // Ageing: targets that have begun a cycle lose time, and speed once late.
  for (auto it = List.begin(); it != List.end() && it->first <= total;) {
    if (it->first < 0 || !it->second) {
      ++it;
      continue;
    }
    TrackingTarget& t = *it->second;
    t.SampleRate = SampleRate;
    t.CurrentFPS = CurrentFPS;
    if (t.Cycles > 0) {
      // Scales the loss to the frame rate: 1 at 14 frames per second, about 0.82 at 17. There, two
      // cycles at speed 0 with f = 1.5 cost 5 * 1.5 * 0.82, about 6.18.
      const double h = 14 / CurrentFPS;
      if (t.Cycles >= 2 && t.LastSpeed >= 1)
        t.CycleTimeout -= h * e;
      else if (t.Cycles >= 2)
        t.CycleTimeout -= 5 * f * h;
      else
        t.CycleTimeout -= 7.5 * f * h;
      if (t.LastSpeed >= 2) {
        double m = t.CycleTimeout / 100;
        // Above 80 the speed is kept whole. At exactly 80 a speed of 10 becomes 8, and at 45 it
        // becomes 4 and the change is recorded.
        if (m > 0.8) m = 1;
        const int32_t s = ClampToInt32(std::floor(t.LastSpeed * m));
        if (m < 0.5) t.LastSpeedChange = RelDirectionOfChangeInt(t.LastSpeed, s);
        if (s >= 2) t.Confidence += 1;
        t.LastSpeed = s;
      }
      // A removed target never reaches `occupied`, so a candidate on the same place can take the
      // slot in this very refresh.
      if (t.CycleTimeout < 1) {
        t.ReleaseHistogram();
        it = List.erase(it);
        continue;
      }
    }
    // Waiting targets, with no cycle begun, are not aged but still block candidates.
    occupied.push_back(t.Contour);
    ++it;
  }

  // Filling: ordinary slots take the largest free candidates, burst slots
  // those near the top target.
  size_t nextCandidate = 0;
  size_t nextNear = 0;
  for (int64_t j = 0; j < total; ++j) {
    if (List.count(j) != 0) continue;
    if (j < pool) {
      FillSlot(*this, j, candidates, nextCandidate, occupied, threshold);
      continue;
    }
    // With no near list, the first burst slot finds nothing and stays free; from the second on,
    // the candidates left over by the ordinary slots serve instead.
    if (j == pool + 1 && nextNear >= nearList.size()) {
      nearList.assign(candidates.begin() + static_cast<std::ptrdiff_t>(nextCandidate), candidates.end());
      nextNear = 0;
    }
    if (n == 0) return;
    FillSlot(*this, j, nearList, nextNear, occupied, threshold);
    // Counts free slots visited, not filled: with n = 3 and no near list, only the second and
    // third can be filled.
    --n;
  }
}

}  // namespace velnor::tracking
