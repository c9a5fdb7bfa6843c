#include "velnor-native-video/frame_image.h"

#include <gtest/gtest.h>

#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace velnor::video {
namespace {

FrameDataMessage RawFrame(int64_t width, int64_t height, size_t bytes) {
  FrameDataMessage m;
  m.ReadAsRaw = true;
  m.FrameWidth = width;
  m.FrameHeight = height;
  m.FrameData.assign(bytes, 0);
  return m;
}

TEST(MakeFrameImage, RawPixelsBecomeBGRRowByRow) {
  // 2 x 1: a red and a blue pixel, then spare bytes that are not used.
  FrameDataMessage m = RawFrame(2, 1, 0);
  m.FrameData = {255, 0, 0, 255, 0, 0, 255, 128, 9, 9, 9, 9};
  auto [image, err] = MakeFrameImage(m);
  ASSERT_TRUE(err.ok()) << err.Text();
  ASSERT_EQ(image.type(), CV_8UC3);
  ASSERT_EQ(image.size(), cv::Size(2, 1));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 0, 0));
}

TEST(MakeFrameImage, BadRawSizesAreFailuresNotOverflows) {
  constexpr int64_t kIntMax = std::numeric_limits<int>::max();
  struct Case {
    const char* name;
    int64_t width, height;
    size_t bytes;
  };
  const Case cases[] = {
      {"zero width", 0, 4, 64},
      {"negative height", 4, -1, 64},
      {"one byte short", 4, 4, 63},
      {"sides whose product overflows 64 bits", int64_t{1} << 40, int64_t{1} << 40, 64},
      {"largest int sides", kIntMax, kIntMax, 64},
      {"side beyond an image's int", kIntMax + 1, 1, 64},
      {"int64 extremes", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 64},
  };
  for (const Case& c : cases) {
    auto [image, err] = MakeFrameImage(RawFrame(c.width, c.height, c.bytes));
    EXPECT_TRUE(err) << c.name;
    EXPECT_TRUE(image.empty()) << c.name;
  }
}

TEST(MakeFrameImage, DecodesEncodedPictures) {
  cv::Mat picture(720, 1280, CV_8UC3, cv::Scalar(10, 200, 30));
  for (const char* ext : {".jpg", ".png"}) {
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(cv::imencode(ext, picture, encoded));
    FrameDataMessage m;
    m.FrameData = encoded;
    auto [image, err] = MakeFrameImage(m);
    ASSERT_TRUE(err.ok()) << ext << ": " << err.Text();
    EXPECT_EQ(image.size(), cv::Size(1280, 720)) << ext;
  }
}

TEST(MakeFrameImage, UndecodablePictureIsAFailure) {
  FrameDataMessage m;
  m.FrameData = {0xFF, 0xD8, 0xFF, 1, 2, 3};  // a JPEG start, then nothing
  EXPECT_TRUE(MakeFrameImage(m).second);
  m.FrameData.clear();
  EXPECT_TRUE(MakeFrameImage(m).second);
}

}  // namespace
}  // namespace velnor::video
