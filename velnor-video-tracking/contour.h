#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "velnor-video-tracking/foreground_depth.h"
#include "velnor-video-tracking/rectangle.h"

namespace velnor::tracking {

// The outer shapes found in one foreground mask. Shared, so that a contour
// record's points stay valid for as long as any record refers to them.
using ContourSet = std::vector<std::vector<cv::Point>>;
using ContourSetPtr = std::shared_ptr<const ContourSet>;

// One candidate moving region; copied by value into targets.
struct Contour {
  // The contour's points (empty for a record not made from a set).
  std::span<const cv::Point> Points() const;

  // Bounding box grown by an eighth of its size on each side, kept inside the frame.
  Rectangle Bounds;
  // Where the area lies within the band it was selected from (0 lower, 1 upper).
  double SizeRatio = 0;
  // Area scale of the selection: 1 for ordinary candidates, the top target's for burst ones.
  double ScaleFactor = 0;
  ForegroundDepth Depth = 1;

  // contourArea of the points, computed once.
  double Area() const;
  // Distance band of the box centre from `rel`, computed once; 0 without `rel`.
  double Distance() const;

  ContourSetPtr set;
  size_t index = 0;
  mutable std::optional<double> area;
  std::optional<cv::Point> rel;
  std::optional<double> distBandSize;
  mutable std::optional<double> dist;
};

// Structuring elements of the contour preparation (rectangles, made once).
const cv::Mat& StructuringElement5x5();
const cv::Mat& StructuringElement3x3();

// Cleans the foreground mask (erode 3x3, dilate 5x5, open 5x5, close 5x5) and
// gives the outer shapes of what is left (list mode, Teh-Chin KCOS chains).
// The mask itself is not changed. An empty mask gives an empty set.
ContourSetPtr PrepareContours(const cv::Mat& fgMask);

// The rectangle grown by share x width / 2 and share x height / 2 (halves
// away from zero), Min clamped at 0, Max at frame size - 1 when it reaches it.
Rectangle ExpandRect(const Rectangle& r, double share, int64_t frameWidth, int64_t frameHeight);

// One record per contour of the set, in order; bounds are the expanded
// bounding boxes; Depth 1, SizeRatio and ScaleFactor 0. With a reference
// point every record keeps it and the band size (1 when none is given).
std::vector<Contour> NewContourArray(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                     std::optional<cv::Point> rel = std::nullopt,
                                     std::optional<double> bandSize = std::nullopt);

// Records whose area lies strictly inside (lower, upper), largest first
// (ties keep the set's order).
std::vector<Contour> GetContourPointsByArea(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                            double lower, double upper);

// The same filter, farthest distance band from `point` first, larger area
// first within a band (ties keep the set's order).
std::vector<Contour> GetContourPointsByDistance(const ContourSetPtr& set, int64_t frameWidth,
                                                int64_t frameHeight, cv::Point point, double lower,
                                                double upper, double bandSize);

// Ordinary candidates: area band a..7a with a = frame area / 300 (3a..8.4a
// in low-power mode), largest first; SizeRatio set, ScaleFactor and Depth 1.
std::vector<Contour> FindContours(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                  bool lowPowerMode);

// Burst candidates near a target (pass the target's Contour): the area band
// scaled by its ScaleFactor, ordered by distance band from its box centre;
// records carry its ScaleFactor and Depth.
std::vector<Contour> FindContoursNearTarget(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                            double bandSize, const Contour& target);

// True when the candidate's box overlaps some occupied box by more than
// threshold x its own area (truncated), or wholly contains an occupied box.
bool ContourIntersectsList(const std::vector<Contour>& occupied, double threshold, const Contour& candidate);

// The centre of a box with integer halves truncated.
cv::Point RectangleCentre(const Rectangle& r);

}  // namespace velnor::tracking
