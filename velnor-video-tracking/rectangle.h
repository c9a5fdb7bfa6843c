#pragma once

#include <algorithm>
#include <cstdint>

#include <opencv2/core/types.hpp>

namespace velnor::tracking {

// An integer rectangle from Min (inclusive) to Max (exclusive).
struct Rectangle {
  cv::Point Min;
  cv::Point Max;

  Rectangle() = default;
  Rectangle(int x0, int y0, int x1, int y1) : Min(x0, y0), Max(x1, y1) {}

  int Dx() const { return Max.x - Min.x; }
  int Dy() const { return Max.y - Min.y; }
  bool Empty() const { return Min.x >= Max.x || Min.y >= Max.y; }
  // Width x height in 64 bits; 0 for an empty rectangle.
  int64_t Area() const { return Empty() ? 0 : int64_t{Dx()} * int64_t{Dy()}; }

  // The common part; an empty rectangle when they do not overlap.
  Rectangle Intersect(const Rectangle& o) const {
    Rectangle r(std::max(Min.x, o.Min.x), std::max(Min.y, o.Min.y), std::min(Max.x, o.Max.x),
                std::min(Max.y, o.Max.y));
    if (r.Empty()) return Rectangle();
    return r;
  }

  // This rectangle clipped to an image of cols x rows (possibly empty).
  Rectangle ClipTo(int cols, int rows) const { return Intersect(Rectangle(0, 0, cols, rows)); }

  cv::Rect ToCv() const { return cv::Rect(Min.x, Min.y, Dx(), Dy()); }
  static Rectangle FromCv(const cv::Rect& r) { return Rectangle(r.x, r.y, r.x + r.width, r.y + r.height); }

  friend bool operator==(const Rectangle& a, const Rectangle& b) { return a.Min == b.Min && a.Max == b.Max; }
};

}  // namespace velnor::tracking
