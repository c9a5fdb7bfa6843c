#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velnor-core/clock.h"
#include "velnor-native-video/device_speed_command.h"
#include "velnor-native-video/drop_oldest_queue.h"
#include "velnor-native-video/frame_data_message.h"
#include "velnor-native-video/speed_update.h"
#include "velnor-native-video/tracking_engine.h"
#include "velnor-native-video/video_host_port.h"

namespace velnor::video {

// The periods and limits of the video host; tests shorten them.
struct VideoHostTimings {
  Clock::duration speedUpdatePeriod = std::chrono::milliseconds(500);
  Clock::duration resendAfter = std::chrono::milliseconds(250);
  Clock::duration streamStopAfter = std::chrono::seconds(2);
  Clock::duration endAfter = std::chrono::seconds(600);
  Clock::duration sourceTakeoverAfter = std::chrono::seconds(2);
};

struct VideoHostSwitches {
  bool debug = false;
  bool trace = false;
  bool trackingDebug = false;
  bool trackingTrace = false;
};

// The fields the four tasks share, copied out under the state lock.
struct VideoHostState {
  bool ActiveSession = false;
  bool DevicePaused = false;
  double CurrentSpeed = 0;
  std::string CurrentSourceVideoID;
  double LastSpeedSentValue = 0;
  Clock::time_point LastSpeedSent{};
  Clock::time_point LastResetReceived{};
  Clock::time_point LastFrameReceived{};
  std::shared_ptr<TrackingEngine> Tracker;
};

inline constexpr std::size_t kFrameQueueCapacity = 5;
inline constexpr std::size_t kFastSpeedQueueCapacity = 2;

// The video host: takes frames from the extension, has the tracking engine
// analyse them on the frame-analysis worker, and sends speed commands from the
// fast speed-update worker and the periodic speed-update task.
class VideoNativeMessagingHostService {
 public:
  // `trackingLogger` is handed to every engine instance; the port, factory,
  // logger and clock must outlive the service.
  VideoNativeMessagingHostService(VideoHostPort& port, Logger& trackingLogger,
                                  TrackingEngineFactory engineFactory,
                                  VideoHostSwitches switches = {},
                                  Clock& clock = SystemClock(), VideoHostTimings timings = {});
  ~VideoNativeMessagingHostService();

  VideoNativeMessagingHostService(const VideoNativeMessagingHostService&) = delete;
  VideoNativeMessagingHostService& operator=(const VideoNativeMessagingHostService&) = delete;

  // Starts the speed-update task and the fast speed-update and
  // frame-analysis workers (making the first engine instance).
  void Init();
  // Starts the incoming-message task.
  void StartIncomingMessageRoutine();
  // Stops every task and waits for them; the port's Receive must return for
  // the incoming task to end. The real program never stops.
  void Stop();

  // One message as the incoming-message task handles it.
  void HandleMessage(FrameDataMessage message);
  // One pass of the frame-analysis worker over a frame.
  void AnalyseFrame(FrameDataMessage frame);
  // One pass of the fast speed-update worker.
  void HandleFastSpeedUpdate(const std::shared_ptr<SpeedUpdate>& update);
  // One tick of the speed-update task.
  void SpeedUpdateTick();
  // The speed a frame elects with the given engine: its MaxSpeed after the
  // update (a picture that does not decode leaves it unchanged), -1 when raw
  // pixels cannot be made into an image or the analysis fails.
  int32_t ReadFrameData(const FrameDataMessage& frame, TrackingEngine* engine);
  // Starts a new engine instance and speed record (the first one at start).
  void ResetFrameAnalysisRoutine(Clock::time_point t, const std::string& source);

  VideoHostState State() const;
  DropOldestQueue<FrameDataMessage>& FrameQueue() { return frames_; }
  DropOldestQueue<std::shared_ptr<SpeedUpdate>>& FastSpeedQueue() { return fastUpdates_; }

 private:
  // All with mu_ held. ResetLocked gives the retired instance back, so that
  // its last owner can let it go after the lock is released.
  std::shared_ptr<TrackingEngine> ResetLocked(Clock::time_point t, const std::string& source);
  bool ValidateVideoSourceLocked(const FrameDataMessage& message, Clock::time_point now) const;
  void PauseSpeedUpdatesLocked();
  void ResumeSpeedUpdatesIfPausedLocked(const std::string& source);
  // Takes the snapshot of a command and records it as sent.
  DeviceSpeedCommand PrepareSendLocked(const SpeedUpdate& update, Clock::time_point now);

  void IncomingMessageLoop();
  void SpeedUpdateLoop();
  void FrameAnalysisWorker();
  void FastSpeedUpdateWorker();
  void Supervise(const char* name, void (VideoNativeMessagingHostService::*worker)());

  VideoHostPort& port_;
  Logger& trackingLogger_;
  TrackingEngineFactory engineFactory_;
  const VideoHostSwitches switches_;
  Clock& clock_;
  const VideoHostTimings timings_;

  DropOldestQueue<FrameDataMessage> frames_{kFrameQueueCapacity};
  DropOldestQueue<std::shared_ptr<SpeedUpdate>> fastUpdates_{kFastSpeedQueueCapacity};

  // The state lock: guards every field below. Never held across Receive, a
  // decode, an engine update or a send.
  mutable std::mutex mu_;
  bool activeSession_ = false;
  bool devicePaused_ = false;
  std::shared_ptr<SpeedUpdate> currentSpeedData_;
  double lastSpeedSentValue_ = 0;
  Clock::time_point lastSpeedSent_{};
  Clock::time_point lastResetReceived_{};
  Clock::time_point lastFrameReceived_{};
  std::shared_ptr<TrackingEngine> tracker_;

  // Taken before the state lock by each sender, and held across its send, so
  // that commands leave in the order their snapshots were taken.
  std::mutex sendMu_;

  std::atomic<bool> stopping_{false};
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  std::vector<std::thread> tasks_;
};

}  // namespace velnor::video
