#pragma once

#include "velnor-nativemessaging/native_messaging_host_service.h"
#include "velnor-native-video/video_host_port.h"

namespace velnor::video {

// The video host over the real native-messaging host service.
class HostServicePort : public VideoHostPort {
 public:
  explicit HostServicePort(host::NativeMessagingHostService& service) : service_(service) {}

  Error Receive(FrameDataMessage& message) override;
  Error Send(const DeviceSpeedCommand& command) override { return service_.Send(command); }
  void Exit(int code) override { service_.Exit(code); }
  // Straight out: neither the profiles are stopped nor the log drained.
  void ExitImmediately(int code) override;
  Logger& Log() override { return service_; }

 private:
  host::NativeMessagingHostService& service_;
};

}  // namespace velnor::video
