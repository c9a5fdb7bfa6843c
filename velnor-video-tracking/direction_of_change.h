#pragma once

#include <cstdint>

namespace velnor::tracking {

// Whether a value went up, down or stayed: 0 unchanged, 1 increased, 2 decreased.
struct DirectionOfChange {
  static constexpr int kNone = 0;
  static constexpr int kUp = 1;
  static constexpr int kDown = 2;

  int value = kNone;

  constexpr DirectionOfChange() = default;
  constexpr explicit DirectionOfChange(int v) : value(v) {}
  constexpr int AsInt() const { return value; }
  constexpr bool IsEqual(int v) const { return value == v; }
  friend constexpr bool operator==(DirectionOfChange a, DirectionOfChange b) { return a.value == b.value; }
};

constexpr DirectionOfChange RelDirectionOfChangeInt(int32_t oldValue, int32_t newValue) {
  if (oldValue < newValue) return DirectionOfChange(DirectionOfChange::kUp);
  if (oldValue > newValue) return DirectionOfChange(DirectionOfChange::kDown);
  return DirectionOfChange();
}

// NaN on either side compares neither below nor above: unchanged.
constexpr DirectionOfChange RelDirectionOfChangeFloat(double oldValue, double newValue) {
  if (oldValue < newValue) return DirectionOfChange(DirectionOfChange::kUp);
  if (oldValue > newValue) return DirectionOfChange(DirectionOfChange::kDown);
  return DirectionOfChange();
}

}  // namespace velnor::tracking
