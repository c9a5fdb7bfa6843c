#include "velnor-video-tracking/contour.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace velnor::tracking {
namespace {

// A rectangle contour from (x, y) of w x h: its contourArea is w x h.
std::vector<cv::Point> Box(int x, int y, int w, int h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

ContourSetPtr Set(std::vector<std::vector<cv::Point>> contours) {
  return std::make_shared<const ContourSet>(std::move(contours));
}

std::vector<double> Areas(const std::vector<Contour>& cs) {
  std::vector<double> out;
  for (const auto& c : cs) out.push_back(c.Area());
  return out;
}

TEST(ExpandRect, GrowsByAnEighthAndStaysInTheFrame) {
  struct Case {
    Rectangle in;
    Rectangle out;
  } cases[] = {
      {{10, 20, 90, 60}, {0, 15, 100, 65}},         // dx 10, dy 5; Min clamped at 0
      {{100, 100, 104, 104}, {99, 99, 105, 105}},   // 0.5 rounds away from zero
      {{100, 100, 103, 103}, {100, 100, 103, 103}}, // 0.375 rounds to 0
      {{600, 300, 640, 360}, {595, 292, 639, 359}}, // right and bottom end one pixel short
      {{0, 0, 634, 355}, {0, 0, 639, 359}},          // reaching exactly the edge is clamped too
  };
  for (const auto& c : cases) {
    const Rectangle r = ExpandRect(c.in, 0.25, 640, 360);
    EXPECT_EQ(r, c.out) << c.in.Min << c.in.Max << " -> " << r.Min << r.Max;
  }
}

TEST(ContourIntersectsList, OverlapShareAndContainment) {
  Contour candidate;
  candidate.Bounds = {0, 0, 100, 100};  // limit = 9600 at 0.96
  auto occupied = [](Rectangle r) {
    Contour c;
    c.Bounds = r;
    return std::vector<Contour>{c};
  };
  EXPECT_FALSE(ContourIntersectsList(occupied({0, 4, 100, 104}), 0.96, candidate));  // 9600: at the limit
  EXPECT_TRUE(ContourIntersectsList(occupied({0, 3, 100, 103}), 0.96, candidate));   // 9700: above
  EXPECT_TRUE(ContourIntersectsList(occupied({40, 40, 50, 50}), 0.96, candidate));   // inside the candidate
  EXPECT_TRUE(ContourIntersectsList(occupied({40, 40, 50, 50}), 10, candidate));     // whatever the threshold
  EXPECT_FALSE(ContourIntersectsList(occupied({100, 0, 200, 100}), 0, candidate));   // touching is no overlap
  EXPECT_TRUE(ContourIntersectsList(occupied({99, 0, 200, 100}), 0, candidate));
  EXPECT_FALSE(ContourIntersectsList({}, 0.96, candidate));
  // An empty occupied box holds nothing and blocks nothing.
  EXPECT_FALSE(ContourIntersectsList(occupied({50, 50, 50, 50}), 0.96, candidate));
  // The first blocking record decides; records before it that pass do not matter.
  auto two = occupied({300, 300, 310, 310});
  two.push_back(occupied({10, 10, 20, 20})[0]);
  EXPECT_TRUE(ContourIntersectsList(two, 0.96, candidate));
}

TEST(FindContours, AreaBandLargestFirst) {
  // 300 x 300 frame: a = 300, band (300, 2100); low power (900, 2520).
  auto set = Set({Box(0, 0, 10, 30),      // 300: on the lower bound, left out
                  Box(50, 0, 18, 18),     // 324
                  Box(100, 0, 40, 40),    // 1600
                  Box(0, 100, 30, 70),    // 2100: on the upper bound, left out
                  Box(100, 100, 45, 45),  // 2025
                  Box(200, 200, 50, 50)}  // 2500: too large
  );
  auto normal = FindContours(set, 300, 300, false);
  EXPECT_EQ(Areas(normal), (std::vector<double>{2025, 1600, 324}));
  EXPECT_DOUBLE_EQ(normal[1].SizeRatio, (1600.0 - 300) / 1800);
  for (const auto& c : normal) {
    EXPECT_EQ(c.ScaleFactor, 1);
    EXPECT_EQ(c.Depth, 1);
    EXPECT_EQ(c.Distance(), 0);
  }
  EXPECT_EQ(normal[0].Bounds, ExpandRect(Rectangle(100, 100, 146, 146), 0.25, 300, 300));
  EXPECT_EQ(normal[0].Points().size(), 4u);

  auto lowPower = FindContours(set, 300, 300, true);
  EXPECT_EQ(Areas(lowPower), (std::vector<double>{2500, 2100, 2025, 1600}));
  EXPECT_DOUBLE_EQ(lowPower[0].SizeRatio, (2500.0 - 900) / (2520 - 900));
}

TEST(FindContours, EqualAreasKeepTheSetOrder) {
  auto set = Set({Box(0, 0, 20, 20), Box(100, 0, 20, 20), Box(200, 0, 20, 20)});
  auto found = FindContours(set, 300, 300, false);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].index, 0u);
  EXPECT_EQ(found[1].index, 1u);
  EXPECT_EQ(found[2].index, 2u);
}

TEST(FindContoursNearTarget, FarthestBandFirstThenLargest) {
  Contour target;
  target.Bounds = {140, 140, 160, 160};  // centre (150, 150)
  target.ScaleFactor = 2;                // band (600, 4200) on a 300 x 300 frame
  target.Depth = 3;
  auto set = Set({Box(0, 0, 25, 25),        // 625, band 2
                  Box(240, 10, 30, 30),     // 900, band 2
                  Box(150, 160, 40, 40),    // 1600, band 0
                  Box(40, 150, 24, 24),     // 576: below the scaled band
                  Box(100, 200, 70, 70)});  // 4900: above it
  auto near = FindContoursNearTarget(set, 300, 300, 100, target);
  ASSERT_EQ(near.size(), 3u);
  EXPECT_EQ(Areas(near), (std::vector<double>{900, 625, 1600}));
  EXPECT_EQ(near[0].Distance(), 2);
  EXPECT_EQ(near[1].Distance(), 2);
  EXPECT_EQ(near[2].Distance(), 0);
  for (const auto& c : near) {
    EXPECT_EQ(c.ScaleFactor, 2);
    EXPECT_EQ(c.Depth, 3);
  }
  EXPECT_DOUBLE_EQ(near[2].SizeRatio, (1600.0 - 600) / 3600);
}

TEST(PrepareContours, CleansTheMaskAndFindsOuterShapes) {
  cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
  cv::rectangle(mask, cv::Rect(20, 20, 40, 40), 255, cv::FILLED);
  cv::rectangle(mask, cv::Rect(150, 150, 2, 2), 255, cv::FILLED);  // a speck: eroded away
  const cv::Mat before = mask.clone();
  auto set = PrepareContours(mask);
  ASSERT_EQ(set->size(), 1u);
  const cv::Rect r = cv::boundingRect((*set)[0]);
  EXPECT_NEAR(r.x, 20, 2);
  EXPECT_NEAR(r.width, 40, 4);
  EXPECT_EQ(cv::countNonZero(mask != before), 0);  // the list's mask is left as it was
  EXPECT_TRUE(PrepareContours(cv::Mat())->empty());
}

TEST(Contour, RecordsKeepTheirPointsAlive) {
  auto set = Set({Box(0, 0, 30, 30)});
  auto records = FindContours(set, 300, 300, false);
  set.reset();  // the list moved on to the next frame's set
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Points().size(), 4u);
  EXPECT_EQ(records[0].Points()[2], cv::Point(30, 30));
  EXPECT_TRUE(Contour{}.Points().empty());
}

}  // namespace
}  // namespace velnor::tracking
