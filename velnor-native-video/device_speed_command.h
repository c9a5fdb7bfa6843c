/*
 * Describes a speed command as a plain record, together with the table that ties its members to
 * their JSON keys.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "nativemessaging/json_record.h"

#include "velnor-native-video/frame_processing_stats.h"

namespace velnor::video {

// The speed command sent to the extension; every key is always written.
struct DeviceSpeedCommand {
  double Speed = 0;
  std::string SourceVideoID;
  std::optional<FrameProcessingStats> FrameStats;  // null in pause commands
  std::string EncodedDebugFrameData;
  int64_t DebugFrameWidth = 0;
  int64_t DebugFrameHeight = 0;

  // The keys are spelled independently of the member names, so renaming a member leaves the JSON
  // unchanged, while editing a key changes what the receiver must look for. A new member needs an
  // entry here to be part of the message.
  static constexpr auto kJsonFields = std::make_tuple(
      json::Field("speed", &DeviceSpeedCommand::Speed),
      json::Field("SVID", &DeviceSpeedCommand::SourceVideoID),
      json::Field("STATS", &DeviceSpeedCommand::FrameStats),
      json::Field("debugFrameData", &DeviceSpeedCommand::EncodedDebugFrameData),
      json::Field("debugFrameWidth", &DeviceSpeedCommand::DebugFrameWidth),
      json::Field("debugFrameHeight", &DeviceSpeedCommand::DebugFrameHeight));
};

}  // namespace velnor::video
