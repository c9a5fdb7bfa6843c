#include "velnor-video-tracking/contour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "velnor-video-tracking/numeric.h"

namespace velnor::tracking {

std::span<const cv::Point> Contour::Points() const {
  if (!set || index >= set->size()) return {};
  return (*set)[index];
}

double Contour::Area() const {
  if (!area) {
    auto pts = Points();
    area = pts.empty() ? 0.0 : cv::contourArea(cv::Mat(1, static_cast<int>(pts.size()), CV_32SC2,
                                                         const_cast<cv::Point*>(pts.data())));
  }
  return *area;
}

double Contour::Distance() const {
  if (!dist) {
    if (!rel) {
      dist = 0.0;
    } else {
      const cv::Point c = RectangleCentre(Bounds);
      const double manhattan = std::fabs(double(c.x) - rel->x) + std::fabs(double(c.y) - rel->y);
      dist = std::floor(manhattan / distBandSize.value_or(1.0));
    }
  }
  return *dist;
}

cv::Point RectangleCentre(const Rectangle& r) {
  return cv::Point(r.Min.x + (r.Max.x - r.Min.x) / 2, r.Min.y + (r.Max.y - r.Min.y) / 2);
}

const cv::Mat& StructuringElement5x5() {
  static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  return element;
}

const cv::Mat& StructuringElement3x3() {
  static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  return element;
}

ContourSetPtr PrepareContours(const cv::Mat& fgMask) {
  auto set = std::make_shared<ContourSet>();
  if (fgMask.empty()) return set;
  cv::Mat w;
  if (fgMask.type() == CV_8UC1) {
    fgMask.copyTo(w);
  } else {
    // findContours needs one 8-bit channel; anything not zero is foreground.
    cv::Mat single = fgMask;
    if (fgMask.channels() > 1) cv::extractChannel(fgMask, single, 0);
    cv::compare(single, 0, w, cv::CMP_NE);
  }
  cv::erode(w, w, StructuringElement3x3());
  cv::dilate(w, w, StructuringElement5x5());
  cv::morphologyEx(w, w, cv::MORPH_OPEN, StructuringElement5x5());
  cv::morphologyEx(w, w, cv::MORPH_CLOSE, StructuringElement5x5());
  cv::findContours(w, *set, cv::RETR_LIST, cv::CHAIN_APPROX_TC89_KCOS);
  return set;
}

Rectangle ExpandRect(const Rectangle& r, double share, int64_t frameWidth, int64_t frameHeight) {
  const int64_t dx = RoundToInt64(share * r.Dx() * 0.5);
  const int64_t dy = RoundToInt64(share * r.Dy() * 0.5);
  int64_t minX = std::max<int64_t>(0, r.Min.x - dx);
  int64_t minY = std::max<int64_t>(0, r.Min.y - dy);
  int64_t maxX = r.Max.x + dx;
  int64_t maxY = r.Max.y + dy;
  if (maxX >= frameWidth) maxX = frameWidth - 1;
  if (maxY >= frameHeight) maxY = frameHeight - 1;
  auto toInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rectangle(toInt(minX), toInt(minY), toInt(maxX), toInt(maxY));
}

std::vector<Contour> NewContourArray(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                     std::optional<cv::Point> rel, std::optional<double> bandSize) {
  std::vector<Contour> out;
  if (!set) return out;
  out.reserve(set->size());
  for (size_t i = 0; i < set->size(); ++i) {
    Contour c;
    c.set = set;
    c.index = i;
    c.Bounds = ExpandRect(Rectangle::FromCv(cv::boundingRect((*set)[i])), 0.25, frameWidth, frameHeight);
    c.Depth = 1;
    if (rel) {
      c.rel = rel;
      c.distBandSize = bandSize.value_or(1.0);
    } else {
      c.dist = 0.0;
    }
    // Every record is filtered by area and most are sorted by band: fill both
    // caches now, so that copies read by other tasks never write to them.
    c.Area();
    c.Distance();
    out.push_back(std::move(c));
  }
  return out;
}

static std::vector<Contour> FilterByArea(std::vector<Contour> all, double lower, double upper) {
  std::vector<Contour> kept;
  for (auto& c : all)
    if (c.Area() > lower && c.Area() < upper) kept.push_back(std::move(c));
  return kept;
}

std::vector<Contour> GetContourPointsByArea(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                            double lower, double upper) {
  auto kept = FilterByArea(NewContourArray(set, frameWidth, frameHeight), lower, upper);
  std::stable_sort(kept.begin(), kept.end(), [](const Contour& a, const Contour& b) { return b.Area() < a.Area(); });
  return kept;
}

std::vector<Contour> GetContourPointsByDistance(const ContourSetPtr& set, int64_t frameWidth,
                                                int64_t frameHeight, cv::Point point, double lower,
                                                double upper, double bandSize) {
  auto kept = FilterByArea(NewContourArray(set, frameWidth, frameHeight, point, bandSize), lower, upper);
  std::stable_sort(kept.begin(), kept.end(), [](const Contour& a, const Contour& b) {
    if (a.Distance() != b.Distance()) return b.Distance() < a.Distance();
    return b.Area() < a.Area();
  });
  return kept;
}

static void SetSelection(std::vector<Contour>& records, double lower, double upper, double scale,
                         ForegroundDepth depth) {
  for (auto& c : records) {
    c.SizeRatio = (c.Area() - lower) / (upper - lower);
    c.ScaleFactor = scale;
    c.Depth = depth;
  }
}

std::vector<Contour> FindContours(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                  bool lowPowerMode) {
  const double a = double(frameHeight) * double(frameWidth) / 300.0;
  double lower = a;
  double upper = 7 * a;
  if (lowPowerMode) {
    lower = 3 * a;
    upper = 7 * a * 1.2;
  }
  auto out = GetContourPointsByArea(set, frameWidth, frameHeight, lower, upper);
  SetSelection(out, lower, upper, 1, 1);
  return out;
}

std::vector<Contour> FindContoursNearTarget(const ContourSetPtr& set, int64_t frameWidth, int64_t frameHeight,
                                            double bandSize, const Contour& target) {
  const double a = double(frameHeight) * double(frameWidth) / 300.0;
  const double lower = a * target.ScaleFactor;
  const double upper = 7 * a * target.ScaleFactor;
  auto out = GetContourPointsByDistance(set, frameWidth, frameHeight, RectangleCentre(target.Bounds), lower, upper,
                                        bandSize);
  SetSelection(out, lower, upper, target.ScaleFactor, target.Depth);
  return out;
}

bool ContourIntersectsList(const std::vector<Contour>& occupied, double threshold, const Contour& candidate) {
  const double limit = std::trunc(double(candidate.Bounds.Area()) * threshold);
  for (const auto& o : occupied) {
    const int64_t i = candidate.Bounds.Intersect(o.Bounds).Area();
    // An empty occupied box contains nothing and must not block every candidate.
    const int64_t own = o.Bounds.Area();
    if (double(i) > limit || (own > 0 && i >= own)) return true;
  }
  return false;
}

}  // namespace velnor::tracking
