// velnor-native-video: the native-messaging host "chrome_native_video_host".
// The browser starts it when the extension connects; it analyses the frames
// of the playing video and answers with device speed commands.

#include <chrono>
#include <thread>

#include "velnor-core/wrapped_logger.h"
#include "velnor-native-video/host_service_port.h"
#include "velnor-native-video/tracking_target_list_engine.h"
#include "velnor-native-video/video_host_service.h"
#include "velnor-nativemessaging/native_messaging_host_service.h"
#include "velnor-video-tracking/tracking_target_list.h"

int main() {
  using namespace velnor;
  tracking::SetBuildLabel("GeneralRelease");
  auto service = host::NewNativeMessagingHostService("chrome_native_video_host", false, false);
  service->SetupProcessSignalCapture();

  video::HostServicePort port(*service);
  auto trackingLogger = WrapLogger(service.get(), false, false);
  video::VideoNativeMessagingHostService videoService(port, *trackingLogger,
                                                      video::TrackingTargetListEngineFactory());
  // The host service's keep-alive and inactivity tasks first (no idle test),
  // then the video host's own tasks.
  service->Init();
  videoService.Init();
  videoService.StartIncomingMessageRoutine();

  // The process ends only through one of the exits of its tasks.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
