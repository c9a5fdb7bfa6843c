#pragma once

// The one object per host process: the framed JSON channel on standard input
// and output, the logging queue and log file, signals, the keep-alive and
// inactivity tasks, exit, named locks and profiles.
//
//   auto service = host::NewNativeMessagingHostService("chrome_native_bt_host", false, false);
//   service->SetupProcessSignalCapture();
//   service->Init();
//   for (;;) {
//     MyMessage msg;
//     if (service->Receive(msg)) continue;   // logged already
//     if (msg.IsEmpty()) continue;
//     service->Send(MyResponse{...});
//   }

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "nativemessaging/framing.h"
#include "nativemessaging/stream.h"
#include "velnor-core/clock.h"
#include "velnor-core/error.h"
#include "velnor-core/log_file.h"
#include "velnor-core/log_message.h"
#include "velnor-core/logger.h"
#include "velnor-nativemessaging/guarded.h"
#include "velnor-nativemessaging/service_message.h"

namespace velnor::host {

// The keep-alive written every ClientPingPeriod: {"ping":1}.
struct KeepAliveMessage {
  int64_t Ping = 1;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("ping", &KeepAliveMessage::Ping));
};

// What the service is built over. Production uses the defaults: standard
// input through a 2048-byte buffer, standard output, the system's clocks, the
// standard periods, and an exit that ends the process.
struct HostServiceOptions {
  nativemessaging::Reader* input = nullptr;   // default: standard input
  nativemessaging::Writer* output = nullptr;  // default: standard output
  Clock* clock = nullptr;                     // default: SystemClock()
  std::chrono::milliseconds LogTick{50};
  std::chrono::milliseconds ClientPingPeriod{15'000};
  std::chrono::milliseconds InactivityCheckPeriod{30'000};
  std::chrono::milliseconds InactivityTimeout{600'000};
  // How long Receive pauses once input has ended, so that message loops do
  // not spin until the keep-alive notices the closed channel.
  std::chrono::milliseconds EndOfInputPause{10};
  // Ends the process with the status once the log is drained. Tests record
  // the status instead; then Exit returns and the task that called it stops.
  std::function<void(int)> exit;
  // Block the termination signals in the constructing thread (and so in all
  // the service's tasks). Tests that never capture signals turn it off.
  bool block_signals = true;
};

class NativeMessagingHostService : public Logger {
 public:
  NativeMessagingHostService(std::string name, bool debug, bool trace, HostServiceOptions options);
  // Stops and joins the tasks (tests; a host process ends through Exit).
  ~NativeMessagingHostService() override;
  NativeMessagingHostService(const NativeMessagingHostService&) = delete;
  NativeMessagingHostService& operator=(const NativeMessagingHostService&) = delete;

  // Records now as the last message received and starts the client-ping and
  // inactivity tasks.
  void Init();
  // Starts the signal task (hang-up, interrupt, terminate, quit end the
  // process with status 0); in debug mode also sends standard error to the
  // log file "<name>-stderr".
  void SetupProcessSignalCapture();

  // Reads one frame into the message. End of input is no error and leaves the
  // message as it was (a fresh record stays empty); every later call returns
  // the same way after a short pause. A frame that does not decode is logged
  // and its error returned; the next call reads the next frame. A non-empty
  // message is stamped with its arrival time, which counts as activity.
  Error Receive(ServiceMessage& message);

  // Encodes the response (any record with kJsonFields or any encodable
  // value) and writes it as one frame; frames of concurrent senders never
  // interleave. A failure is logged and returned.
  template <class T>
  Error Send(const T& response) {
    auto [json_text, err] = json::Encode(response);
    if (ShouldLogTrace()) LogString("Sending Response: " + (err ? err.Text() : json_text));
    return SendEncoded(json_text, err);
  }

  // Ends the process in order: profiles stopped, log drained, status given.
  // The first of several concurrent calls wins; the others wait for the end.
  void Exit(int code);

  // Logger.
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override { return Debug; }
  bool ShouldLogTrace() const override { return Debug && Trace; }

  void LogDecoderError(const Error& err);
  // Writes every queued message into the log file (discarded when none is
  // open) without waiting for more.
  void FlushLogMsgChannel();

  // The lock registered under the name, made on first use; never removed.
  std::mutex& GetLock(const std::string& name);

  void StartCPUProfile();
  void StopCPUProfile();
  void StartMemoryProfile();
  void StopMemoryProfile();

  // Messages the queue holds at most; more are dropped.
  static constexpr size_t kLogQueueCapacity = 2000;

  const std::string ServiceName;
  const bool Debug;
  const bool Trace;
  const std::chrono::milliseconds InactivityTimeout;
  Guarded<Clock::time_point> LastMessageReceived;
  Guarded<Clock::time_point> LastMessageSent;
  // The program's idle test, asked once the inactivity limit has passed;
  // none means always idle. It must take the program's own locks.
  Guarded<std::function<bool()>> CheckServiceInactive;

 private:
  Error SendEncoded(const std::string& json_text, Error encode_error);
  void StartLogMsgChannelRoutine();
  void StartClientPingRoutine();
  void StartInactivityCheckRoutine();
  void FlushLocked();
  // Waits for the period; false when the service is stopping.
  bool WaitTick(std::chrono::milliseconds period);
  bool Stopping() const { return stopping_.load(); }

  HostServiceOptions options_;
  Clock& clock_;
  std::unique_ptr<nativemessaging::Reader> owned_input_;
  std::unique_ptr<nativemessaging::Reader> buffered_input_;
  std::unique_ptr<nativemessaging::Writer> owned_output_;
  nativemessaging::JSONEncoder Encoder;
  nativemessaging::JSONDecoder Decoder;
  bool input_ended_ = false;  // touched only by the one Receive caller

  std::mutex output_mu_;  // one frame at a time on standard output

  std::mutex queue_mu_;
  std::deque<LogMessage> logMsgChannel;

  std::mutex log_file_mu_;  // opening LogFile and each drain
  std::unique_ptr<LogFile> logFile_;     // opened by the logging task on first need
  std::unique_ptr<LogFile> stderr_file_;  // debug mode only

  std::mutex locks_mu_;
  std::map<std::string, std::unique_ptr<std::mutex>> serviceLocks;

  std::mutex profile_mu_;
  int cpuf = -1;
  int memf = -1;

  std::atomic<bool> exiting_{false};
  std::atomic<bool> stopping_{false};
  std::mutex tick_mu_;
  std::condition_variable tick_cv_;
  std::thread log_task_, ping_task_, inactivity_task_, signal_task_;
  std::atomic<bool> signal_task_started_{false};
  std::atomic<bool> initialised_{false};
};

// The service over standard input and output, already logging.
std::unique_ptr<NativeMessagingHostService> NewNativeMessagingHostService(const std::string& name, bool debug,
                                                                          bool trace,
                                                                          HostServiceOptions options = {});

}  // namespace velnor::host
