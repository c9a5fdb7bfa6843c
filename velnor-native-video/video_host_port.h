#pragma once

#include "velnor-core/error.h"
#include "velnor-core/logger.h"
#include "velnor-native-video/device_speed_command.h"
#include "velnor-native-video/frame_data_message.h"

namespace velnor::video {

// What the video host needs from the native-messaging host service; tests
// put a fake in its place.
class VideoHostPort {
 public:
  virtual ~VideoHostPort() = default;
  // Reads the next message, stamping its arrival; an empty message at end of
  // input. Errors have been logged.
  virtual Error Receive(FrameDataMessage& message) = 0;
  // Sends one command as one frame; errors have been logged.
  virtual Error Send(const DeviceSpeedCommand& command) = 0;
  // The orderly end (log drained). A fake may return; callers stop then.
  virtual void Exit(int code) = 0;
  // Ends the process at once, without draining anything.
  virtual void ExitImmediately(int code) = 0;
  virtual Logger& Log() = 0;
};

}  // namespace velnor::video
