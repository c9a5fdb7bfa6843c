#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "nativemessaging/json_record.h"

#include "velnor-core/clock.h"

namespace velnor::video {

using FrameBytes = json::Bytes;

// One message from the extension: a frame of the playing video, a reset or a
// shutdown request, tagged with the video source it belongs to.
struct FrameDataMessage {
  bool Shutdown = false;
  bool Reset = false;
  // Counts as content for IsEmpty; once a frame is accepted it holds the
  // frame's bytes (raw RGBA pixels or an encoded picture).
  FrameBytes FrameData;
  // Raw 8-bit RGBA pixels ("frameDataArray").
  FrameBytes FrameDataBytes;
  // A picture as an image data URL, or bare base64 of raw RGBA pixels.
  std::string EncodedFrameData;
  int64_t FrameWidth = 0;
  int64_t FrameHeight = 0;
  // Whatever the extension says, replaced by the host's own finding.
  bool ReadAsRaw = false;
  std::string SourceVideoID;
  // Set on arrival; never read from the message.
  Clock::time_point Received{};

  // "FrameData" and "frameData" differ only in case: each matches its own
  // field exactly.
  static constexpr auto kJsonFields = std::make_tuple(
      json::Field("SHUTDOWN", &FrameDataMessage::Shutdown),
      json::Field("RESET", &FrameDataMessage::Reset),
      json::Field("FrameData", &FrameDataMessage::FrameData),
      json::Field("frameDataArray", &FrameDataMessage::FrameDataBytes),
      json::Field("frameData", &FrameDataMessage::EncodedFrameData),
      json::Field("frameWidth", &FrameDataMessage::FrameWidth),
      json::Field("frameHeight", &FrameDataMessage::FrameHeight),
      json::Field("readAsRaw", &FrameDataMessage::ReadAsRaw),
      json::Field("SVID", &FrameDataMessage::SourceVideoID));

  bool IsEmpty() const {
    return FrameData.empty() && FrameDataBytes.empty() && EncodedFrameData.empty() && !Reset &&
           !Shutdown;
  }
};

}  // namespace velnor::video
