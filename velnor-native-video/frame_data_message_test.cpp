/*
 * Pins down the JSON on both sides of the host: which message fields incoming keys fill, which
 * values fail the whole message, and the exact text of outgoing speed commands. Decoding is
 * compared field by field; encoding is compared as a whole string, so key order, escaping and
 * number format all count.
 */
#include "velnor-native-video/frame_data_message.h"

#include <gtest/gtest.h>

#include <limits>

#include "velnor-native-video/device_speed_command.h"

namespace velnor::video {
namespace {

TEST(FrameDataMessageJSON, DecodesWhatTheExtensionSends) {
  struct Case {
    const char* json;
    FrameDataMessage want;
  };
  // Builds an expected message from the defaults, so a case names only the fields that its JSON
  // changes.
  auto with = [](auto f) {
    FrameDataMessage m;
    f(m);
    return m;
  };
  const Case cases[] = {
      {R"({"frameDataArray":[1,2,255],"frameWidth":3,"frameHeight":1,"SVID":"v1"})", with([](auto& m) {
         // The array form gives one byte a number; the next case fills the same field from base64.
         m.FrameDataBytes = {1, 2, 255};
         m.FrameWidth = 3;
         m.FrameHeight = 1;
         m.SourceVideoID = "v1";
       })},
      {R"({"frameDataArray":"AQID"})", with([](auto& m) { m.FrameDataBytes = {1, 2, 3}; })},
      {R"({"frameData":"data:image/png;base64,AQID","readAsRaw":true})", with([](auto& m) {
         // The text is kept undecoded here, whereas the key "FrameData" in the next case is
         // decoded from base64 straight into bytes.
         m.EncodedFrameData = "data:image/png;base64,AQID";
         m.ReadAsRaw = true;
       })},
      {R"({"FrameData":"AQID"})", with([](auto& m) { m.FrameData = {1, 2, 3}; })},
      {R"({"svid":"lower","reset":true,"Shutdown":true,"extra":{"x":1}})", with([](auto& m) {
         // Keys in another case still find their fields, and the unknown "extra" is passed over.
         // In the case after this one a null leaves the field at its default.
         m.SourceVideoID = "lower";
         m.Reset = true;
         m.Shutdown = true;
       })},
      {R"({"SVID":null,"ping":1})", FrameDataMessage{}},
  };
  for (const Case& c : cases) {
    // A fresh message for each case, so that no field carries over from the one before.
    FrameDataMessage m;
    Error err = json::Decode(c.json, m);
    ASSERT_TRUE(err.ok()) << c.json << ": " << err.Text();
    EXPECT_EQ(m.FrameDataBytes, c.want.FrameDataBytes) << c.json;
    EXPECT_EQ(m.FrameData, c.want.FrameData) << c.json;
    EXPECT_EQ(m.EncodedFrameData, c.want.EncodedFrameData) << c.json;
    EXPECT_EQ(m.FrameWidth, c.want.FrameWidth) << c.json;
    EXPECT_EQ(m.FrameHeight, c.want.FrameHeight) << c.json;
    EXPECT_EQ(m.SourceVideoID, c.want.SourceVideoID) << c.json;
    EXPECT_EQ(m.Reset, c.want.Reset) << c.json;
    EXPECT_EQ(m.Shutdown, c.want.Shutdown) << c.json;
    EXPECT_EQ(m.ReadAsRaw, c.want.ReadAsRaw) << c.json;
  }
}

TEST(FrameDataMessageJSON, BadPixelArraysFailTheMessage) {
  // 256 and -1 do not fit a byte, '*' is not in the base64 alphabet, and a width must be a number.
  for (const char* bad : {R"({"frameDataArray":[1,256]})", R"({"frameDataArray":"AQI*"})",
                          R"({"frameDataArray":[-1]})", R"({"frameWidth":"wide"})"}) {
    FrameDataMessage m;
    EXPECT_TRUE(json::Decode(bad, m)) << bad;
  }
}

TEST(DeviceSpeedCommandJSON, PauseCommandIsExactly95Bytes) {
  // A default-constructed command is the pause, so a changed default or an added field shows up
  // here.
  auto [text, err] = json::Encode(DeviceSpeedCommand{});
  ASSERT_TRUE(err.ok());
  EXPECT_EQ(text,
            R"({"speed":0,"SVID":"","STATS":null,"debugFrameData":"","debugFrameWidth":0,"debugFrameHeight":0})");
  EXPECT_EQ(text.size(), 95u);
}

TEST(DeviceSpeedCommandJSON, CommandWithStatistics) {
  DeviceSpeedCommand c;
  c.Speed = -1;
  c.SourceVideoID = "tab<1>&";
  c.FrameStats = FrameProcessingStats{16.666666666666668, 12, 40, 3, "LowPower", "Far"};
  auto [text, err] = json::Encode(c);
  ASSERT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(text,
            R"({"speed":-1,"SVID":"tab\u003c1\u003e\u0026","STATS":{"FPS":16.666666666666668,"FPT":12,)"
            R"("FRPT":40,"FOPFPT":3,"FTM":"LowPower","FTFGD":"Far"},"debugFrameData":"",)"
            R"("debugFrameWidth":0,"debugFrameHeight":0})");
}

}  // namespace
}  // namespace velnor::video
