/*
 * Judges a set of tracked targets together and elects one speed from them.
 * CreatePrimaryTargetGroup gathers the list's targets, keeps those moving along the top target's
 * axis and ties them to that target; ElectMaxSpeed then refreshes the averages and picks a speed
 * from the members' levels. Groups share their targets with the list through shared pointers, so a
 * speed changed by AdjustSpeedAbs is changed for the list as well.
 */
#include "velnor-video-tracking/target_group.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "velnor-core/sprintf.h"
#include "velnor-video-tracking/numeric.h"
#include "velnor-video-tracking/tracking_target_list.h"

namespace velnor::tracking {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Members still cycling, counted by speed level; levels outside 0 to 10 are
// never produced, and are clamped into the table should one appear.
std::array<int64_t, 11> CountBySpeed(const TrackingTargetGroup& g, int64_t& n) {
  std::array<int64_t, 11> table{};
  n = 0;
  for (const auto& [key, t] : g.TargetMap) {
    if (!(t->CycleTimeout >= 1)) continue;
    table[std::clamp<int32_t>(t->LastSpeed, 0, 10)]++;
    ++n;
  }
  return table;
}

}  // namespace

void TrackingTargetGroup::Add(const std::shared_ptr<TrackingTarget>& target) {
  TargetMap[target->GetUniqueKey()] = target;
  ++Count;
}

std::shared_ptr<TrackingTargetGroup> CreateTrackingTargetGroup(velnor::Logger* logger) {
  auto g = std::make_shared<TrackingTargetGroup>();
  const bool debug = logger != nullptr && logger->ShouldLogDebug();
  const bool trace = logger != nullptr && logger->ShouldLogTrace();
  g->Logger = WrapLogger(logger, debug, trace);
  g->Logger->SetName("TargetGroup/" + PointerText(g.get()));
  return g;
}

std::shared_ptr<TrackingTargetGroup> CreateTrackingTargetGroupFromList(TrackingTargetList& list) {
  auto g = CreateTrackingTargetGroup(&list);
  for (const auto& [slot, t] : list.List)
    if (t) g->Add(t);
  return g;
}

std::pair<double, double> TrackingTargetGroup::CalcBasicAverages() const {
  if (TargetMap.empty()) return {kNaN, kNaN};
  double mag = 0, cycles = 0;
  for (const auto& [key, t] : TargetMap) {
    mag += t->LastCycleMagnitude;
    cycles += t->Cycles;
  }
  // Divides by the map's size, not by Count, which would count a replaced key twice.
  const double n = static_cast<double>(TargetMap.size());
  return {mag / n, cycles / n};
}

void TrackingTargetGroup::Update() {
  ++UpdateCount;
  const auto [m, c] = CalcBasicAverages();
  LastAvgCycles = c;
  // Read before m is pushed, so the new mean is compared with earlier ones: m = 12 against w = 10
  // gives a change of 0.2.
  const double w = window::Mean(GroupAvgMagnitudeWindow.Slice());
  LastAvgMagnitude = m;
  LastWindowedAvgMagnitude = w;
  GroupAvgMagnitudeWindow.PushBack(m);
  // Comparisons with NaN fail, so an empty group or window gives no change.
  LastRelAvgMagnitudeChange = (w > 0 && m > 0) ? m / w - 1 : 0;
  GroupAvgMagnitudeChangeWindow.PushBack(LastRelAvgMagnitudeChange);
  LastWindowedRelAvgMagnitudeChange = window::Mean(GroupAvgMagnitudeChangeWindow.Slice());
}

void TrackingTargetGroup::AdjustSpeedAbs(double factor) {
  for (const auto& [key, t] : TargetMap) {
    // With factor 0.5 a speed of 5 becomes 3 and a speed of 1 stays 1, so repeated halving does
    // not reach 0. Confidence rises even when the speed was lowered.
    const int32_t s = RoundToInt32(t->LastSpeed * factor);
    if (s >= 2) t->Confidence += 1;
    t->LastSpeed = s;
  }
  if (Debug()) Log(Sprintf("AdjustSpeed=%f", factor));
}

int32_t TrackingTargetGroup::CalcMaxSpeed(int32_t minimum, double proportion) const {
  int64_t n = 0;
  const auto table = CountBySpeed(*this, n);
  const double threshold = static_cast<double>(n) * proportion;
  double sum = 0;
  int64_t chosen = 0;
  // Whole levels are taken from the top until the threshold is met. With 20 cycling members and
  // proportion 0.1 the threshold is 2: one member at level 8 and three at level 6 give 26 / 4 =
  // 6.5, returned as 7. If the levels above the minimum hold fewer members than the threshold, the
  // mean of those found is used.
  for (int level = 10; level > minimum && level >= 0; --level) {
    sum += static_cast<double>(level) * static_cast<double>(table[level]);
    chosen += table[level];
    if (static_cast<double>(chosen) >= threshold) break;
  }
  if (chosen == 0) return minimum;  // the mean of nothing counts as below the minimum
  const int32_t r = RoundToInt32(sum / static_cast<double>(chosen));
  return std::max(r, minimum);
}

void TrackingTargetGroup::RecordStats() {
  if (!Debug()) return;
  int64_t n = 0;
  const auto table = CountBySpeed(*this, n);
  std::string text;
  for (int k = 0; k <= 10; ++k) {
    // A nonzero count implies n above 0, so this test also avoids 0 / 0 in a group without cycling
    // members.
    const double share = table[k] == 0 ? 0.0 : static_cast<double>(table[k]) / static_cast<double>(n) * 100;
    text += Sprintf(k == 0 ? "Speed%d:%d(%0.f%%)" : ", Speed%d:%d(%0.f%%)", k, static_cast<int>(table[k]), share);
  }
  Log(Sprintf("Stats: Total=%d [%s]", static_cast<int>(n), text.c_str()));
  RecordUpdateStats();
}

void TrackingTargetGroup::RecordUpdateStats() {
  if (!Debug()) return;
  Log(Sprintf("Update Stats: AverageCycles=%f, AverageMagnitude=%f [Window:%0.f, Change:%0.f%%, WindowRelChange:%0.f%%]",
              LastAvgCycles, LastAvgMagnitude, LastWindowedAvgMagnitude, LastRelAvgMagnitudeChange * 100,
              LastWindowedRelAvgMagnitudeChange * 100));
}

std::pair<std::shared_ptr<TrackingTargetGroup>, AngleCriteria> TrackingTargetGroup::FindTrackersByAngle(
    double angle, double width) const {
  AngleCriteria criteria = CreateAngleCriteriaDirectional(angle, width);
  auto g = std::make_shared<TrackingTargetGroup>();
  g->Logger = Logger;
  for (const auto& [key, t] : TargetMap)
    if (criteria.MatchAngleFloat64(t->LastAngle)) g->Add(t);
  // Puts the starting mean into the window, so the Update in ElectMaxSpeed already has a value to
  // compare with.
  g->Update();
  return {g, criteria};
}

std::shared_ptr<ElectedPrimaryTargetGroup> CreatePrimaryTargetGroup(const std::shared_ptr<TrackingTarget>& top,
                                                                    TrackingTargetList& list) {
  // Membership is settled here: targets that join the list or change their angle later are not
  // regrouped until ElectTargetAsPrimary makes a new group.
  auto all = CreateTrackingTargetGroupFromList(list);
  auto [g, criteria] = all->FindTrackersByAngle(top->LastAngle, top->CyAngleThreshold);
  auto p = std::make_shared<ElectedPrimaryTargetGroup>();
  p->Target = top;
  p->Group = g;
  p->Criteria = std::move(criteria);
  p->LastMaxSpeed = top->LastSpeed;
  p->logger = g->Logger;
  p->TargetHadDirection = top->HasCycle();
  return p;
}

int32_t ElectedPrimaryTargetGroup::ElectMaxSpeed() {
  Group->Update();
  Group->RecordStats();
  int32_t s = Target->LastSpeed;
  double p = 0;
  // Below 3 the top target's own speed stands; from 3 on the group's figure replaces it and can be
  // as low as 2.
  if (s >= 3) {
    // Larger groups need more members to back a high level: if all are cycling, 8 give a threshold
    // of 0.4, met by one member, and 101 give 30.3, met by 31.
    if (Group->Count > 100)
      p = 0.3;
    else if (Group->Count > 30)
      p = 0.2;
    else if (Group->Count > 10)
      p = 0.1;
    else
      p = 0.05;
    s = Group->CalcMaxSpeed(2, p);
  }
  if (logger && logger->ShouldLogDebug())
    logger->LogString(Sprintf("ElectedPrimaryTargetGroup Global Speed Elected: Global Speed=%d (P:%.03f)", s, p));
  LastMaxSpeed = s;
  return s;
}

}  // namespace velnor::tracking
