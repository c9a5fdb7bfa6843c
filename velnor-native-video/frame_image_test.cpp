/*
 * Exercises the making of images from raw pixels and from encoded pictures, mostly at the edges:
 * sides that overflow, too few bytes, broken pictures and headers that declare huge sizes.
 * RawFrame builds raw input; Encoded makes real pictures, and Declaring rewrites the size in their
 * headers, so a huge declaration can be tested without a huge picture.
 */
#include "velnor-native-video/frame_image.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace velnor::video {
namespace {

// `bytes` is independent of the sides, so that a case can supply too few or too many.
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
  // The red pixel 255, 0, 0 becomes 0, 0, 255 in BGR order; the alpha values 255 and 128 are
  // dropped.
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
  // With 63 bytes there are 15 whole pixels; 15 / 4 rows is 3, less than the width of 4, so the
  // frame is refused. Sides of 2^40 would multiply to 2^80, which wraps to 0 in 64 bits and would
  // pass a plain product check.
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
    // ReadAsRaw stays false, which selects decoding, and the frame's own sides stay 0 because the
    // picture carries its size.
    m.FrameData = encoded;
    auto [image, err] = MakeFrameImage(m);
    ASSERT_TRUE(err.ok()) << ext << ": " << err.Text();
    // Only the size is compared, since JPEG does not keep pixel values exactly.
    EXPECT_EQ(image.size(), cv::Size(1280, 720)) << ext;
  }
}

TEST(MakeFrameImage, UndecodablePictureGivesAnEmptyImage) {
  FrameDataMessage m;
  m.FrameData = {0xFF, 0xD8, 0xFF, 1, 2, 3};  // a JPEG start, then nothing
  auto [image, err] = MakeFrameImage(m);
  EXPECT_TRUE(err.Is(ErrPictureNotDecoded)) << err.Text();
  EXPECT_TRUE(image.empty());
  m.FrameData = {1, 2, 3, 4, 5, 6, 7, 8};  // no known format
  EXPECT_TRUE(MakeFrameImage(m).second.Is(ErrPictureNotDecoded));
  m.FrameData.clear();
  // No bytes at all is a plain error and not ErrPictureNotDecoded, so only failure is checked.
  EXPECT_TRUE(MakeFrameImage(m).second);
}

std::vector<uint8_t> Encoded(const char* ext, int width, int height) {
  std::vector<uint8_t> out;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(cv::imencode(ext, cv::Mat(height, width, CV_8UC1, cv::Scalar(90)), out));
  return out;
}

// A small real picture whose header is made to declare other sides.
std::vector<uint8_t> Declaring(const char* ext, uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = Encoded(ext, 8, 8);
  // Writes the highest byte first, as PNG and JPEG do: 4097 in four bytes is 00 10 01 after a
  // leading 00.
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
  };
  // Writes the lowest byte first, as BMP and WebP do: 4097 in four bytes is 01 10 00 00.
  auto put_le = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (std::string_view(ext) == ".png") {
    // The PNG checksum is left as it was; the size must be refused before any decoding would look
    // at it.
    put(16, width, 4);
    put(20, height, 4);
  } else if (std::string_view(ext) == ".bmp") {
    put_le(18, width, 4);
    put_le(22, height, 4);
  } else if (std::string_view(ext) == ".webp") {
    // The first chunk's name tells which of three WebP layouts holds the size.
    const std::string_view chunk(reinterpret_cast<const char*>(&b[12]), 4);
    if (chunk == "VP8L") {
      // Both sides are stored less one, in 14 bits each, with the height above the width.
      put_le(21, ((width - 1) & 0x3fff) | ((height - 1) & 0x3fff) << 14, 4);
    } else if (chunk == "VP8X") {
      put_le(24, width - 1, 3);
      put_le(27, height - 1, 3);
    } else {
      put_le(26, width, 2);
      put_le(28, height, 2);
    }
  } else {
    // Looks for the JPEG frame header, whose marker is FF C0 or FF C2. Height comes before width
    // there, at 5 and 7 bytes from the marker, and the loop bound keeps both writes inside the
    // buffer.
    for (size_t i = 2; i + 9 < b.size(); i++) {
      if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
        put(i + 5, height, 2);
        put(i + 7, width, 2);
        break;
      }
    }
  }
  return b;
}

TEST(MakeFrameImage, PicturesDeclaringMorePixelsThanAFrameCarriesAreRefusedUndecoded) {
  struct Case {
    const char* ext;
    uint32_t width, height;
  };
  // 4096 x 4096 x 4 bytes is the 64 MiB a frame carries.
  const Case cases[] = {
      {".png", 8000, 8000}, {".png", 4097, 4096}, {".png", 0xFFFFFFFF, 0xFFFFFFFF}, {".png", 1u << 24, 2},
      {".jpg", 65535, 65535}, {".jpg", 4096, 4097}, {".jpg", 16384, 1025},
      {".bmp", 30000, 30000}, {".bmp", 4097, 4096}, {".webp", 16383, 16383}, {".webp", 4097, 4096},
  };
  // The limit is 16,777,216 pixels: 4097 x 4096 is 16,781,312 and 16384 x 1025 is 16,793,600, both
  // just over.
  for (const Case& c : cases) {
    FrameDataMessage m;
    m.FrameData = Declaring(c.ext, c.width, c.height);
    auto [image, err] = MakeFrameImage(m);
    EXPECT_TRUE(err.Is(ErrPictureNotDecoded)) << c.ext << " " << c.width << "x" << c.height;
    // The text must quote the declared sides, which tells this refusal from an ordinary failure to
    // decode.
    EXPECT_NE(err.Text().find("declared " + std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels"),
              std::string::npos)
        << err.Text();
    EXPECT_TRUE(image.empty());
  }
  // The largest that may come, in every form, decodes.
  for (const char* ext : {".png", ".jpg", ".bmp", ".webp"}) {
    FrameDataMessage m;
    // Exactly at the limit, so this fails if the comparison ever refuses equality.
    m.FrameData = Encoded(ext, 4096, 4096);
    auto [image, err] = MakeFrameImage(m);
    EXPECT_TRUE(err.ok()) << ext << ": " << err.Text();
    EXPECT_EQ(image.size(), cv::Size(4096, 4096)) << ext;
  }
}

// Formats whose size is not read before decoding are not decoded at all: a
// few bytes of them could declare a picture of a billion pixels.
TEST(MakeFrameImage, PicturesOfOtherFormatsAreNotDecoded) {
  for (const char* ext : {".tiff", ".pgm", ".ras"}) {
    FrameDataMessage m;
    // These are intact pictures, so the refusal comes from their format and not from damaged
    // bytes.
    m.FrameData = Encoded(ext, 8, 8);
    auto [image, err] = MakeFrameImage(m);
    EXPECT_TRUE(err.Is(ErrPictureNotDecoded)) << ext;
    EXPECT_NE(err.Text().find("not a PNG, JPEG, WebP or BMP picture"), std::string::npos) << err.Text();
    EXPECT_TRUE(image.empty());
  }
}

}  // namespace
}  // namespace velnor::video
