#include "velnor-video-tracking/angles.h"

#include <cmath>

namespace velnor::tracking {

bool AngleCriteria::MatchAngleFloat64(double angle) const {
  for (const auto& r : Ranges)
    if (angle > r.Lower && angle < r.Upper) return true;
  return false;
}

// The integer part of x modulo m, computed in floating point so that huge or
// infinite values never pass through an integer conversion.
static double IntegerPartModulo(double x, double m) { return std::fmod(std::trunc(x), m); }

double WrapAngle(double x) {
  if (x > 360) {
    if (std::isinf(x)) return x;
    return IntegerPartModulo(x, 360);
  }
  if (x < 0) return x + 360;
  return x;
}

double DiffAngle(double a, double b) {
  double d = std::fabs(a - b);
  if (d > 180) {
    if (std::isinf(d)) return d;
    d = IntegerPartModulo(d + 360, 180);
  }
  return d;
}

AngleCriteria GetRangesForAngle(double angle, double width) {
  const double half = width * 0.5 - 1;
  const double lo = WrapAngle(angle - half);
  const double hi = WrapAngle(angle + half);
  AngleCriteria c;
  if (lo < hi) {
    c.Ranges.push_back({lo, hi});
  } else {
    c.Ranges.push_back({0, hi});
    c.Ranges.push_back({lo, 360});
  }
  return c;
}

AngleCriteria CreateAngleCriteriaDirectional(double angle, double width) {
  AngleCriteria c = GetRangesForAngle(angle, width);
  AngleCriteria opposite = GetRangesForAngle(WrapAngle(angle + 180), width);
  c.Ranges.insert(c.Ranges.end(), opposite.Ranges.begin(), opposite.Ranges.end());
  return c;
}

}  // namespace velnor::tracking
