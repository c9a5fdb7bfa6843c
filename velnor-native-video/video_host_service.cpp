/*
 * Turns incoming video frames into speed commands on four threads. A message that passes the
 * source check is queued, a worker analyses it with the current engine and publishes a speed
 * record, and the fast worker sends that record at once if the speed changed. A periodic tick
 * resends the speed, sends one pause when frames stop and ends the process after a long silence.
 * The threads meet in two queues and in the state under mu_, which is let go during slow work, so
 * a step checks the session again when it comes back.
 */
#include "velnor-native-video/video_host_service.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "velnor-core/sprintf.h"
#include "velnor-native-video/frame_bytes.h"
#include "velnor-native-video/frame_image.h"
#include "velnor-native-video/frame_processing_stats.h"
#include "velnor-native-video/video_source.h"

namespace velnor::video {

namespace {
constexpr Clock::time_point kNotRecorded{};
constexpr const char* kLogPrefix = "[VideoHost] ";
}  // namespace

// No thread starts here. The speed record is never null from here on, so locked code reads it
// unchecked, and the silence before the first frame counts from construction, which lets a host
// that gets no frame pause and end like any other.
VideoNativeMessagingHostService::VideoNativeMessagingHostService(
    VideoHostPort& port, Logger& trackingLogger, TrackingEngineFactory engineFactory,
    VideoHostSwitches switches, Clock& clock, VideoHostTimings timings)
    : port_(port),
      trackingLogger_(trackingLogger),
      engineFactory_(std::move(engineFactory)),
      switches_(switches),
      clock_(clock),
      timings_(timings),
      currentSpeedData_(std::make_shared<SpeedUpdate>()),
      lastFrameReceived_(clock.Now()) {}

VideoNativeMessagingHostService::~VideoNativeMessagingHostService() { Stop(); }

// The first engine is made before the frame-analysis worker starts, and its reset time makes that
// worker skip frames stamped earlier.
void VideoNativeMessagingHostService::Init() {
  tasks_.emplace_back([this] { SpeedUpdateLoop(); });
  tasks_.emplace_back(
      [this] { Supervise("Fast speed-update", &VideoNativeMessagingHostService::FastSpeedUpdateWorker); });
  ResetFrameAnalysisRoutine(clock_.Now(), "");
  tasks_.emplace_back(
      [this] { Supervise("Frame-analysis", &VideoNativeMessagingHostService::FrameAnalysisWorker); });
}

void VideoNativeMessagingHostService::StartIncomingMessageRoutine() {
  tasks_.emplace_back([this] { IncomingMessageLoop(); });
}

void VideoNativeMessagingHostService::Stop() {
  {
    // Set under the mutex the waits use: a waiter between its check of the flag and its sleep
    // would otherwise miss the notification.
    std::lock_guard lock(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  frames_.Close();
  fastUpdates_.Close();
  for (auto& t : tasks_) {
    if (t.joinable()) t.join();
  }
  tasks_.clear();
}

VideoHostState VideoNativeMessagingHostService::State() const {
  std::lock_guard lock(mu_);
  VideoHostState s;
  s.ActiveSession = activeSession_;
  s.DevicePaused = devicePaused_;
  s.CurrentSpeed = currentSpeedData_->CurrentSpeed;
  s.CurrentSourceVideoID = currentSpeedData_->CurrentSourceVideoID;
  s.LastSpeedSentValue = lastSpeedSentValue_;
  s.LastSpeedSent = lastSpeedSent_;
  s.LastResetReceived = lastResetReceived_;
  s.LastFrameReceived = lastFrameReceived_;
  s.Tracker = tracker_;
  return s;
}

// ---- state changes (state lock held) ----

bool VideoNativeMessagingHostService::ValidateVideoSourceLocked(const FrameDataMessage& message,
                                                                Clock::time_point now) const {
  return ValidateVideoSource(currentSpeedData_->CurrentSourceVideoID, message.SourceVideoID,
                             lastFrameReceived_, now, timings_.sourceTakeoverAfter);
}

void VideoNativeMessagingHostService::PauseSpeedUpdatesLocked() {
  activeSession_ = false;
  // A cleared devicePaused_ makes the next tick send one pause command. The record below is
  // replaced, not blanked, since the old one may still wait in the fast queue.
  devicePaused_ = false;
  currentSpeedData_ = std::make_shared<SpeedUpdate>();
}

void VideoNativeMessagingHostService::ResumeSpeedUpdatesIfPausedLocked(const std::string& source) {
  activeSession_ = true;
  devicePaused_ = false;
  // After a pause this record is a new one, so a tick before the first analysed frame sends speed
  // 0 with the source already set.
  currentSpeedData_->CurrentSourceVideoID = source;
}

void VideoNativeMessagingHostService::ResetFrameAnalysisRoutine(Clock::time_point t,
                                                                const std::string& source) {
  // Declared before the lock and so destroyed after it: an engine that dies here does so with the
  // state lock free.
  std::shared_ptr<TrackingEngine> retired;
  std::lock_guard lock(mu_);
  retired = ResetLocked(t, source);
}

std::shared_ptr<TrackingEngine> VideoNativeMessagingHostService::ResetLocked(
    Clock::time_point t, const std::string& source) {
  lastResetReceived_ = t;
  TrackingEngineSettings settings;
  settings.logger = &trackingLogger_;
  settings.enableDebugFrame = switches_.trace;
  settings.debug = switches_.trackingDebug;
  settings.trace = switches_.trackingTrace;
  std::shared_ptr<TrackingEngine> next;
  // A factory that throws leaves tracker_ null; frames then elect -1 until a later reset makes an
  // engine.
  try {
    next = engineFactory_ ? engineFactory_(settings) : nullptr;
  } catch (const std::exception& e) {
    port_.Log().LogString(Sprintf("%sCould not start the tracking engine: %s", kLogPrefix, e.what()));
  }
  std::shared_ptr<TrackingEngine> previous = std::exchange(tracker_, std::move(next));
  // The analysis worker may be inside this engine's Update; its own shared_ptr keeps the instance
  // alive until it is done.
  if (previous) previous->CloseWhenPossible();
  auto fresh = std::make_shared<SpeedUpdate>();
  fresh->CurrentSourceVideoID = source;
  currentSpeedData_ = std::move(fresh);
  return previous;
}

DeviceSpeedCommand VideoNativeMessagingHostService::PrepareSendLocked(const SpeedUpdate& update,
                                                                      Clock::time_point now) {
  DeviceSpeedCommand command;
  command.Speed = update.CurrentSpeed;
  command.SourceVideoID = update.CurrentSourceVideoID;
  command.FrameStats = update.FrameProcessingStats;
  // Recorded before the send itself, which waits until the state lock is free; sendMu_ keeps
  // another sender from slipping in between.
  lastSpeedSent_ = now;
  lastSpeedSentValue_ = update.CurrentSpeed;
  return command;
}

// ---- incoming messages ----

void VideoNativeMessagingHostService::IncomingMessageLoop() {
  while (!stopping_) {
    FrameDataMessage message;
    if (port_.Receive(message)) continue;  // logged by the host service
    if (message.IsEmpty()) continue;
    HandleMessage(std::move(message));
  }
}

void VideoNativeMessagingHostService::HandleMessage(FrameDataMessage message) {
  if (message.Shutdown) {
    port_.Exit(0);
    return;
  }
  if (message.Reset) {
    std::shared_ptr<TrackingEngine> retired;
    std::lock_guard lock(mu_);
    if (ValidateVideoSourceLocked(message, clock_.Now())) {
      retired = ResetLocked(message.Received, message.SourceVideoID);
      // Replaces the record ResetLocked just made for this source by one without a source, so the
      // next frame may come from any.
      PauseSpeedUpdatesLocked();
    }
    return;
  }
  if (message.EncodedFrameData.empty() && message.FrameDataBytes.empty()) return;
  {
    std::lock_guard lock(mu_);
    // Checked before lastFrameReceived_ moves, since a takeover is judged by how long ago the
    // current source's last frame came.
    if (!ValidateVideoSourceLocked(message, clock_.Now())) return;
    lastFrameReceived_ = message.Received;
    ResumeSpeedUpdatesIfPausedLocked(message.SourceVideoID);
  }
  // Runs without the lock, and after the stream was marked active: a frame with bad data still
  // counts as a sign of life.
  if (Error err = ExtractFrameBytes(message)) {
    port_.Log().LogString(Sprintf("%sFrame dropped: %s", kLogPrefix, err.Text().c_str()));
    return;
  }
  frames_.Put(std::move(message));
}

// ---- frame analysis ----

int32_t VideoNativeMessagingHostService::ReadFrameData(const FrameDataMessage& frame,
                                                       TrackingEngine* engine) {
  if (engine == nullptr) return -1;
  auto [image, err] = MakeFrameImage(frame);
  if (err.Is(ErrPictureNotDecoded)) {
    // The empty image goes to the engine, which refuses it: the elected
    // speed stays as it was.
    port_.Log().LogString(Sprintf("%sPicture not analysed: %s", kLogPrefix, err.Text().c_str()));
  } else if (err) {
    port_.Log().LogString(Sprintf("%sFrame not analysed: %s", kLogPrefix, err.Text().c_str()));
    return -1;
  }
  // Takes in cv::Exception, which derives from std::exception; anything else thrown leaves this
  // worker and is met by Supervise.
  try {
    engine->Update(image);
    return engine->MaxSpeed();
  } catch (const std::exception& e) {
    port_.Log().LogString(Sprintf("%sFrame analysis failed: %s", kLogPrefix, e.what()));
    return -1;
  }
}

void VideoNativeMessagingHostService::AnalyseFrame(FrameDataMessage frame) {
  std::shared_ptr<TrackingEngine> engine;
  {
    std::lock_guard lock(mu_);
    // A frame stamped at the very moment of the reset is still analysed; only older ones are
    // skipped.
    if (lastResetReceived_ != kNotRecorded && lastResetReceived_ > frame.Received) return;
    engine = tracker_;
  }
  const Clock::time_point start = clock_.Now();
  const int32_t elected = ReadFrameData(frame, engine.get());
  const double speed = elected < 1 ? -1.0 : static_cast<double>(elected);

  {
    std::lock_guard lock(mu_);
    if (!activeSession_) return;
    // The statistics come from whatever instance is current now.
    engine = tracker_;
  }
  auto update = std::make_shared<SpeedUpdate>();
  update->CurrentSpeed = speed;
  update->CurrentSourceVideoID = frame.SourceVideoID;
  update->FrameReceived = frame.Received;
  update->FrameProcessingStats =
      BuildFrameProcessingStats(frame.Received, start, engine.get(), clock_.Now());
  {
    // Asked again because the statistics were built without the lock, and a pause or reset may
    // have come in meanwhile.
    std::lock_guard lock(mu_);
    if (!activeSession_) return;
    // A frame of a source that has lost the stream since it was taken would
    // make that source current again and lock out the one now sending.
    if (update->CurrentSourceVideoID != currentSpeedData_->CurrentSourceVideoID) return;
    currentSpeedData_ = update;
  }
  fastUpdates_.Put(std::move(update));
}

void VideoNativeMessagingHostService::FrameAnalysisWorker() {
  while (auto frame = frames_.Take()) AnalyseFrame(std::move(*frame));
}

// ---- speed commands ----

void VideoNativeMessagingHostService::HandleFastSpeedUpdate(
    const std::shared_ptr<SpeedUpdate>& update) {
  std::lock_guard send(sendMu_);
  DeviceSpeedCommand command;
  {
    std::lock_guard lock(mu_);
    if (!activeSession_) return;
    if (update->CurrentSourceVideoID != currentSpeedData_->CurrentSourceVideoID) return;
    // A value that is not a number always differs.
    if (update->CurrentSpeed == lastSpeedSentValue_) return;
    command = PrepareSendLocked(*update, clock_.Now());
  }
  port_.Send(command);
}

void VideoNativeMessagingHostService::FastSpeedUpdateWorker() {
  while (auto update = fastUpdates_.Take()) HandleFastSpeedUpdate(*update);
}

void VideoNativeMessagingHostService::SpeedUpdateTick() {
  std::lock_guard send(sendMu_);
  std::optional<DeviceSpeedCommand> command;
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = clock_.Now();
    // Strictly older: with the default 2 s, a tick exactly 2 s after the last frame still finds
    // the stream running.
    if (lastFrameReceived_ != kNotRecorded && lastFrameReceived_ < now - timings_.streamStopAfter) {
      if (lastFrameReceived_ < now - timings_.endAfter) {
        port_.ExitImmediately(0);
        return;
      }
      // Skipped once the pause has gone out; clearing devicePaused_ on each silent tick would send
      // a pause every time.
      if (!devicePaused_) PauseSpeedUpdatesLocked();
    }
    if (activeSession_) {
      // Keeps a tick from repeating what the fast worker just sent: with 250 ms, a send 140 ms ago
      // is left alone and one 340 ms ago is repeated.
      if (lastSpeedSent_ == kNotRecorded || lastSpeedSent_ < now - timings_.resendAfter) {
        command = PrepareSendLocked(*currentSpeedData_, now);
        devicePaused_ = false;
      }
    } else if (!devicePaused_) {
      SpeedUpdate pause;
      pause.CurrentSourceVideoID = currentSpeedData_->CurrentSourceVideoID;
      pause.FrameReceived = now;
      command = PrepareSendLocked(pause, now);
      devicePaused_ = true;
    }
  }
  if (command) port_.Send(*command);
}

// ---- tasks ----

void VideoNativeMessagingHostService::SpeedUpdateLoop() {
  using Steady = std::chrono::steady_clock;
  auto next = Steady::now() + timings_.speedUpdatePeriod;
  std::unique_lock lock(stopMu_);
  while (!stopping_) {
    if (stopCv_.wait_until(lock, next, [&] { return stopping_.load(); })) return;
    lock.unlock();
    SpeedUpdateTick();
    lock.lock();
    // Like a ticker: keep the phase, drop ticks that were missed.
    next += timings_.speedUpdatePeriod;
    // With a 500 ms period, a tick due at 1000 and done at 1200 is followed by one at 1500; if it
    // is done at 1700, the next is at 2200.
    if (auto now = Steady::now(); next <= now) next = now + timings_.speedUpdatePeriod;
  }
}

void VideoNativeMessagingHostService::Supervise(const char* name,
                                                void (VideoNativeMessagingHostService::*worker)()) {
  while (!stopping_) {
    try {
      (this->*worker)();
    } catch (const std::exception& e) {
      port_.Log().LogString(Sprintf("%s%s worker failed: %s", kLogPrefix, name, e.what()));
    } catch (...) {
      port_.Log().LogString(Sprintf("%s%s worker failed", kLogPrefix, name));
    }
    if (stopping_) return;
    port_.Log().LogString(Sprintf("%s%s worker ended; starting a new one", kLogPrefix, name));
    // A worker that keeps failing at once must not spin a processor.
    std::unique_lock lock(stopMu_);
    stopCv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stopping_.load(); });
  }
}

}  // namespace velnor::video
