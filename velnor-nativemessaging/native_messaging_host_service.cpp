/*
 * Runs a native messaging host: reads frames, sends replies, pings the client, and ends the
 * process on a signal, inactivity, a closed output or a fatal error. Log lines enter a bounded
 * queue that a task started by the constructor writes out in batches; Exit writes what is left.
 * Replies and pings share output_mu_, so their frames do not interleave. Init starts the ping and
 * inactivity tasks, which sleep in WaitTick until their period passes or the destructor stops
 * them.
 */
#include "velnor-nativemessaging/native_messaging_host_service.h"

#include <unistd.h>

#include <future>

#include "platform/process/exit.h"
#include "velnor-core/folders.h"
#include "velnor-nativemessaging/stderr_redirect.h"
#include "platform/process/signals.h"

namespace velnor::host {

namespace nm = nativemessaging;

namespace {
constexpr size_t kInputBufferSize = 2048;
constexpr size_t kDecoderErrorLimit = 45;

// A reader from the options is used as it is; otherwise `buffered` reads through `owned`, so both
// must live as long as the decoder.
nm::Reader& InputOf(HostServiceOptions& o, std::unique_ptr<nm::Reader>& owned, std::unique_ptr<nm::Reader>& buffered) {
  if (o.input) return *o.input;
  owned = std::make_unique<nm::FdReader>(STDIN_FILENO);
  buffered = std::make_unique<nm::BufferedReader>(*owned, kInputBufferSize);
  return *buffered;
}

nm::Writer& OutputOf(HostServiceOptions& o, std::unique_ptr<nm::Writer>& owned) {
  if (o.output) return *o.output;
  owned = std::make_unique<nm::FdWriter>(STDOUT_FILENO);
  return *owned;
}
}  // namespace

NativeMessagingHostService::NativeMessagingHostService(std::string name, bool debug, bool trace,
                                                       HostServiceOptions options)
    : ServiceName(std::move(name)),
      Debug(debug),
      Trace(trace),
      InactivityTimeout(options.InactivityTimeout),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock()),
      Encoder(OutputOf(options_, owned_output_), nm::NativeByteOrder()),
      Decoder(InputOf(options_, owned_input_, buffered_input_), nm::NativeByteOrder()) {
  // Before any task starts, so that every thread inherits the mask and the
  // signal task alone takes the signals.
  if (options_.block_signals) process::BlockTerminationSignals();
  // A write to a closed pipe then comes back as an error, which the ping task can log before it
  // exits, instead of a signal ending the process.
  process::IgnoreBrokenPipes();
  StartLogMsgChannelRoutine();
}

// The stop flag is set before the wake-up, so that a woken task sees it, and tasks are joined
// before the members they use go away. The signal task does not wait on tick_cv_ and needs its own
// wake.
NativeMessagingHostService::~NativeMessagingHostService() {
  stopping_ = true;
  {
    std::lock_guard lock(tick_mu_);
    tick_cv_.notify_all();
  }
  for (std::thread* t : {&log_task_, &ping_task_, &inactivity_task_}) {
    if (t->joinable()) t->join();
  }
  if (signal_task_.joinable()) {
    process::WakeSignalWaiter(signal_task_.native_handle());
    signal_task_.join();
  }
  if (cpuf >= 0) close(cpuf);
  if (memf >= 0) close(memf);
}

// True after a full period, false once stopping_ is set. Loops of the form `while (WaitTick(p))`
// therefore do their first work one period after the start.
bool NativeMessagingHostService::WaitTick(std::chrono::milliseconds period) {
  std::unique_lock lock(tick_mu_);
  tick_cv_.wait_for(lock, period, [&] { return stopping_.load(); });
  return !stopping_;
}

// ---- logging ----

void NativeMessagingHostService::LogString(const std::string& text) {
  std::lock_guard lock(queue_mu_);
  if (logMsgChannel.size() >= kLogQueueCapacity) return;  // full: dropped
  logMsgChannel.push_back(LogMessage{clock_.WallNow(), text, {}});
}

// The caller holds log_file_mu_. Swapping the batch out frees queue_mu_ during the file writes, so
// LogString need not wait for them; the loop also picks up lines queued meanwhile.
void NativeMessagingHostService::FlushLocked() {
  for (;;) {
    std::deque<LogMessage> batch;
    {
      std::lock_guard lock(queue_mu_);
      if (logMsgChannel.empty()) return;
      batch.swap(logMsgChannel);
    }
    for (const auto& m : batch) WriteLogMessageToFile(m, logFile_.get());
  }
}

void NativeMessagingHostService::FlushLogMsgChannel() {
  std::lock_guard lock(log_file_mu_);
  FlushLocked();
}

void NativeMessagingHostService::StartLogMsgChannelRoutine() {
  log_task_ = std::thread([this] {
    while (WaitTick(options_.LogTick)) {
      {
        std::lock_guard lock(queue_mu_);
        if (logMsgChannel.empty()) continue;
      }
      std::lock_guard lock(log_file_mu_);
      if (!logFile_) logFile_ = GetLogFile(ServiceName);  // rotates first; failure ends with status 1
      FlushLocked();
    }
  });
}

void NativeMessagingHostService::LogDecoderError(const Error& err) {
  const std::string& t = err.Text();
  // A text of 45 bytes is logged whole; one of 46 loses its last byte and gets the other prefix.
  if (t.size() <= kDecoderErrorLimit) {
    LogString("Error: Decoder: " + t);
  } else {
    LogString("Error: Deocder (truncated): " + t.substr(0, kDecoderErrorLimit));
  }
}

// ---- receive and send ----

Error NativeMessagingHostService::Receive(ServiceMessage& message) {
  // Once input has ended, each call pauses and returns no error with the message untouched, so a
  // caller's loop neither spins nor sees a failure.
  if (input_ended_) {
    std::this_thread::sleep_for(options_.EndOfInputPause);
    return Error();
  }
  auto [frame, err] = Decoder.ReadFrame();
  if (err == nm::ErrEOF) {
    input_ended_ = true;
    return Error();
  }
  // A bad body, a bad size or a frame cut short is reported but leaves the input open, so the next
  // call tries to read on.
  if (!err) {
    if (Error derr = message.DecodeBody(frame.Padded())) err = nm::BodyDecodeError(derr, frame.body);
  } else if (err != nm::ErrUnexpectedEOF && !err.Is(nm::ErrInvalidMessageSize)) {
    // The stream itself failed: nothing more will come from it.
    input_ended_ = true;
  }
  if (err) {
    LogString("Error: Invalid native message received (failed to decode)");
    LogDecoderError(err);
    return err;
  }
  // An empty message does not count as activity: LastMessageReceived stays as it was.
  if (message.IsEmpty()) return Error();
  Clock::time_point now = clock_.Now();
  message.SetReceivedTime(now);
  LastMessageReceived = now;
  if (ShouldLogTrace()) LogString("Received Message: " + message.Describe());
  return Error();
}

Error NativeMessagingHostService::SendEncoded(const std::string& json_text, Error err) {
  if (!err) {
    std::lock_guard lock(output_mu_);
    err = Encoder.WriteJSON(json_text);
  }
  if (err) {
    LogString("Error encoding response: " + err.Text());
    if (Debug && err.Text().find("closed") != std::string::npos) ExitWithError("Detected client-end closed. Exiting...");
    return err;
  }
  LastMessageSent = clock_.Now();
  return Error();
}

// ---- locks ----

std::mutex& NativeMessagingHostService::GetLock(const std::string& name) {
  std::lock_guard lock(locks_mu_);
  // The map holds pointers, so a returned reference stays valid when other names are added.
  // locks_mu_ covers the lookup only; the caller locks the result.
  auto& slot = serviceLocks[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// ---- life cycle ----

void NativeMessagingHostService::Init() {
  // Set before the inactivity task starts, so the limit counts from here. A repeated call restarts
  // the count but starts no second set of tasks.
  LastMessageReceived = clock_.Now();
  if (initialised_.exchange(true)) return;  // the tasks run once
  StartClientPingRoutine();
  StartInactivityCheckRoutine();
}

void NativeMessagingHostService::StartClientPingRoutine() {
  ping_task_ = std::thread([this] {
    while (WaitTick(options_.ClientPingPeriod)) {
      Error err;
      {
        std::lock_guard lock(output_mu_);
        err = Encoder.Encode(KeepAliveMessage{});
      }
      if (!err) continue;
      LogString("Error encoding response: " + err.Text());
      if (err.Text().find("closed") != std::string::npos) {
        LogString("Detected client-end closed. Exiting...");
        Exit(0);
        return;
      }
    }
  });
}

void NativeMessagingHostService::StartInactivityCheckRoutine() {
  inactivity_task_ = std::thread([this] {
    while (WaitTick(options_.InactivityCheckPeriod)) {
      // Silence of exactly the limit is still allowed. With a 400 ms limit and a 50 ms tick, the
      // host ends at the first tick that finds more than 400 ms.
      if (clock_.Now() - LastMessageReceived.Get() <= InactivityTimeout) continue;
      std::function<bool()> idle = CheckServiceInactive.Get();
      // A callback that returns false keeps the host running; the next tick asks again.
      if (idle && !idle()) continue;
      LogString("[NativeMessagingHost] Inactivity timeout reached");
      LogString("[NativeMessagingHost] Stopping service...");
      Exit(0);
      return;
    }
  });
}

void NativeMessagingHostService::SetupProcessSignalCapture() {
  if (!signal_task_started_.exchange(true)) {
    std::promise<void> ready;
    std::future<void> blocked = ready.get_future();
    signal_task_ = std::thread([this, &ready] {
      // sigwait needs the signals blocked here too, whatever the mask of the
      // thread that set us up (the destructor wakes this thread with one).
      process::BlockTerminationSignals();
      ready.set_value();
      process::WaitForTerminationSignal();  // only the first signal counts
      // The destructor's wake also ends the wait; stopping_ is set by then, so it is not taken for
      // a shutdown signal.
      if (Stopping()) return;
      if (Debug) {
        LogString("[NativeMessagingHost] Received shutdown signal");
        LogString("[NativeMessagingHost] Stopping service...");
      }
      Exit(0);
    });
    blocked.wait();
  }
  if (Debug) {
    stderr_file_ = GetLogFile(ServiceName + "-stderr");
    RedirectStderr(stderr_file_.get());
  }
}

void NativeMessagingHostService::ExitWithError(const std::string& text) {
  LogString("Fatal Error: " + text);
  LogString("Native host process cannot continue.");
  LogString("Exiting...");
  // The parent sees 255, since only the low eight bits of an exit status survive.
  Exit(-1);
}

void NativeMessagingHostService::Exit(int code) {
  if (exiting_.exchange(true)) {
    // Another task is ending the process already; its status stands.
    if (!options_.exit) {
      // The process is about to end, so a second caller sleeps here and cannot carry on with its
      // work meanwhile.
      for (;;) pause();
    }
    return;
  }
  StopCPUProfile();
  StopMemoryProfile();
  {
    std::lock_guard lock(log_file_mu_);
    // The last lines (a fatal error above all) must reach the file even when
    // the logging task has not opened it yet.
    bool waiting;
    {
      std::lock_guard qlock(queue_mu_);
      waiting = !logMsgChannel.empty();
    }
    // A file that cannot be opened now loses the lines; the status stands.
    if (!logFile_ && waiting) logFile_ = OpenRotatedLogFile(LogFilePath(TryGetLogDir(), ServiceName)).first;
    FlushLocked();
  }
  // With this hook set Exit returns, which is why the tasks return right after calling it.
  if (options_.exit) {
    options_.exit(code);
    return;
  }
  process::ExitNow(code);
}

std::unique_ptr<NativeMessagingHostService> NewNativeMessagingHostService(const std::string& name, bool debug,
                                                                          bool trace, HostServiceOptions options) {
  return std::make_unique<NativeMessagingHostService>(name, debug, trace, std::move(options));
}

}  // namespace velnor::host
