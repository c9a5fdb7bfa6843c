// The browser takes at most 1 MiB in one message from a host and closes the
// port on a larger one. These tests bound the video host's speed command: all
// of it but the echoed source ID is small and fixed in size, also with every
// debug switch on, since nothing in the program attaches a debug picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "nativemessaging/base64.h"
#include "nativemessaging/json_record.h"
#include "tools/frame_player.h"
#include "velnor-core/clock.h"
#include "velnor-native-video/testing/fake_video_host_port.h"
#include "velnor-native-video/tracking_target_list_engine.h"
#include "velnor-native-video/video_host_service.h"

namespace velnor::video {
namespace {

constexpr size_t kBrowserLimit = size_t{1} << 20;
// Everything of a command around its source ID, with the longest value each
// field can take (below).
constexpr size_t kFixedPartBound = 512;

std::string Encoded(const DeviceSpeedCommand& command) {
  auto [text, err] = json::Encode(command);
  EXPECT_FALSE(err);
  return text;
}

TEST(SpeedCommandSize, AllButTheSourceIdIsBoundedWhateverTheValues) {
  // The longest shortest-round-trip forms of a double are 24 characters.
  const double longest = -2.2250738585072014e-308;
  DeviceSpeedCommand command;
  command.Speed = longest;
  command.FrameStats = FrameProcessingStats{longest, longest, longest, longest, "LowPower", "V.Close"};
  command.DebugFrameWidth = std::numeric_limits<int64_t>::min();
  command.DebugFrameHeight = std::numeric_limits<int64_t>::min();
  const size_t fixed = Encoded(command).size();
  EXPECT_LT(fixed, kFixedPartBound);

  // The source ID comes back as the extension sent it, escaped: a character
  // the encoder escapes takes six bytes, so the limit is reached by a source
  // ID of a sixth of it.
  command.SourceVideoID = std::string(1000, 'v');
  EXPECT_EQ(Encoded(command).size(), fixed + 1000);
  command.SourceVideoID = std::string(1000, '<');
  EXPECT_EQ(Encoded(command).size(), fixed + 6000);
}

std::string JpegDataUrl(const cv::Mat& frame) {
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(cv::imencode(".jpg", frame, jpeg));
  return "data:image/jpeg;base64," + json::EncodeBase64(jpeg);
}

TEST(SpeedCommandSize, EveryDebugSwitchOnLeavesTheDebugFieldsEmpty) {
  testing::FakeVideoHostPort port;
  VideoHostSwitches allOn{.debug = true, .trace = true, .trackingDebug = true, .trackingTrace = true};
  VideoNativeMessagingHostService service(port, port.log, TrackingTargetListEngineFactory(), allOn);
  service.ResetFrameAnalysisRoutine(SystemClock().Now(), "");

  // The scene's frames through the incoming task, the analysis and the fast
  // update, one after another, with a speed-update tick now and then.
  const std::string svid = "tab-1";
  tools::FrameSource scene;
  cv::Mat frame;
  for (int i = 0; i < 60 && scene.Next(frame); ++i) {
    FrameDataMessage message;
    message.EncodedFrameData = JpegDataUrl(frame);
    message.SourceVideoID = svid;
    message.Received = SystemClock().Now();
    service.HandleMessage(std::move(message));
    while (auto f = service.FrameQueue().TryTake()) service.AnalyseFrame(std::move(*f));
    while (auto u = service.FastSpeedQueue().TryTake()) service.HandleFastSpeedUpdate(*u);
    if (i % 10 == 9) service.SpeedUpdateTick();
  }

  const auto sent = port.Sent();
  ASSERT_GE(sent.size(), 6u);
  size_t analysed = 0;
  for (const auto& command : sent) {
    EXPECT_EQ(command.EncodedDebugFrameData, "");
    EXPECT_EQ(command.DebugFrameWidth, 0);
    EXPECT_EQ(command.DebugFrameHeight, 0);
    if (command.FrameStats) ++analysed;
    const size_t size = Encoded(command).size();
    EXPECT_LE(size, kFixedPartBound + svid.size());
    EXPECT_LT(size, kBrowserLimit);
  }
  EXPECT_GT(analysed, 0u);
}

}  // namespace
}  // namespace velnor::video
