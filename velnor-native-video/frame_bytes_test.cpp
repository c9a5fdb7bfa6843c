/*
 * Checks which source a frame's bytes are taken from, whether they count as raw, and which texts
 * are refused. A table covers the outcomes, and a separate test checks that a pixel array keeps
 * its buffer.
 */
#include "velnor-native-video/frame_bytes.h"

#include <gtest/gtest.h>

namespace velnor::video {
namespace {

TEST(ExtractFrameBytes, Table) {
  struct Case {
    const char* name;
    FrameBytes array;
    std::string text;
    bool ok;
    FrameBytes bytes;
    bool raw;
  };
  // "AQID" stands for the bytes 1, 2, 3 and "AQ==" for the single byte 1. The failing rows leave
  // `bytes` and `raw` at placeholders that are not compared.
  const Case cases[] = {
      {"number array is raw pixels", {1, 2, 3, 4}, "", true, {1, 2, 3, 4}, true},
      {"array wins over text", {9}, "AQID", true, {9}, true},
      {"data URL gives the picture after the comma", {}, "data:image/png;base64,AQID", true, {1, 2, 3}, false},
      {"only the first comma splits", {}, "data:image/x,AQ==", true, {1}, false},
      {"data URL without a comma fails", {}, "data:image/jpegAQIDBA==", false, {}, false},
      {"data URL with nothing after the comma fails", {}, "data:image/png;base64,", false, {}, false},
      {"bare base64 is raw pixels", {}, "AQIDBA==", true, {1, 2, 3, 4}, true},
      {"invalid base64", {}, "AQI*BA==", false, {}, false},
      {"unpadded base64", {}, "AQIDBA", false, {}, false},
      {"bare data:image/ prefix alone", {}, "data:image/", false, {}, false},
      {"short text that is no data URL", {}, "data:imag", false, {}, false},
      {"other data URL kind is taken as base64 and fails", {}, "data:text/plain;base64,AQID", false, {}, false},
  };
  for (const Case& c : cases) {
    FrameDataMessage m;
    m.FrameDataBytes = c.array;
    m.EncodedFrameData = c.text;
    m.ReadAsRaw = !c.raw;  // whatever the extension said is replaced
    Error err = ExtractFrameBytes(m);
    EXPECT_EQ(err.ok(), c.ok) << c.name << ": " << err.Text();
    // After a failure only the error counts; the message's fields are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(m.FrameData, c.bytes) << c.name;
    EXPECT_EQ(m.ReadAsRaw, c.raw) << c.name;
    EXPECT_TRUE(m.FrameDataBytes.empty()) << c.name;
    EXPECT_TRUE(m.EncodedFrameData.empty()) << c.name;
  }
}

TEST(ExtractFrameBytes, PixelArrayIsMovedNotCopied) {
  FrameDataMessage m;
  m.FrameDataBytes.assign(1280 * 720 * 4, 1);
  // Moving a vector hands over its buffer, so the same address afterwards shows that the 3,686,400
  // bytes of a 1280x720 frame were not copied.
  const uint8_t* where = m.FrameDataBytes.data();
  ASSERT_TRUE(ExtractFrameBytes(m).ok());
  EXPECT_EQ(m.FrameData.data(), where);
}

}  // namespace
}  // namespace velnor::video
