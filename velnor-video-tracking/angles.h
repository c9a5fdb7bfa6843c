#pragma once

#include <vector>

namespace velnor::tracking {

// One open range of angles in degrees: (Lower, Upper), bounds excluded.
struct AngleRange {
  double Lower = 0;
  double Upper = 0;
  friend bool operator==(const AngleRange&, const AngleRange&) = default;
};

// A list of angle ranges; an angle matches when it lies strictly inside one.
struct AngleCriteria {
  std::vector<AngleRange> Ranges;
  bool MatchAngleFloat64(double angle) const;
};

// Above 360: the integer part modulo 360 (370.7 gives 10); below 0: x + 360
// (one step only); otherwise unchanged (360 stays 360). NaN stays NaN.
double WrapAngle(double x);

// |a - b|, folded past 180 as the integer part of d + 360 modulo 180.
double DiffAngle(double a, double b);

// The window of `width` degrees (less 2) around the angle: one range, or two
// ((0, hi), (lo, 360)) when it runs through 0 degrees.
AngleCriteria GetRangesForAngle(double angle, double width);

// The ranges around the angle followed by those around the opposite angle.
AngleCriteria CreateAngleCriteriaDirectional(double angle, double width);

}  // namespace velnor::tracking
