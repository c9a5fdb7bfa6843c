/*
 * Both averages signal unusable input with a quiet NaN instead of dividing by a zero count.
 */
#include <limits>

#include "window/moving_window.h"

namespace velnor::window {

double Mean(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double WeightedMean(std::span<const double> values, std::span<const double> weights) {
  if (values.empty() || values.size() != weights.size()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  double weightSum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    sum += values[i] * weights[i];
    weightSum += weights[i];
  }
  // Dividing by the weight sum, not the count, means scaling the weights by a common factor leaves
  // the mean unchanged.
  return sum / weightSum;
}

}  // namespace velnor::window
