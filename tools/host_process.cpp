/*
 * Runs a host program as a child process with pipes on its standard input and output, and
 * exchanges length-prefixed frames with it. Start must succeed before anything else has an effect;
 * ReadFrame gathers pipe data in a buffer through FillBuffer and cuts whole frames from it, while
 * Wait collects the exit status once and keeps it. The reading state has no lock, so one thread at
 * a time may read, which HostOutputReader does in a loop.
 */
#include "tools/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "nativemessaging/framing.h"
#include "nativemessaging/stream.h"

extern char** environ;

namespace velnor::tools {

namespace {
constexpr auto kWireOrder = nativemessaging::ByteOrder::kLittleEndian;
}  // namespace

std::string FrameBytes(std::string_view body) {
  nativemessaging::MemoryWriter out;
  nativemessaging::Write(out, body, kWireOrder);
  return out.Data();
}

// Kill alone would leave a zombie; the Wait after it reaps the child.
HostProcess::~HostProcess() {
  if (pid_ > 0 && !status_) {
    Kill();
    Wait(std::chrono::milliseconds(2000));
  }
  CloseInput();
  CloseOutput();
}

bool HostProcess::Start(const std::string& program, const std::map<std::string, std::string>& env,
                        std::string* error) {
  // A write to a host that has gone must be an error here, not our end.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps our pipe ends out of the child. If it inherited the write end of its own
  // input, it would not see that input end when we close ours.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    // Splits at the first '=', so a value may itself contain one.
    if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> flat;
  for (const auto& [k, v] : vars) flat.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into the strings of flat, which must not change from here until the spawn.
  for (auto& s : flat) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = program;
  char* argv[] = {prog.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child starts with SIGPIPE at its default, as a browser would start it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored signal stays ignored across exec, so the SIG_IGN set above would otherwise pass to
  // the child.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // Does no PATH search, and returns the error number instead of setting errno.
  int rc = posix_spawn(&pid_, prog.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies. While we held the write end of its output, our reads would not
  // see that output end.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    pid_ = -1;
    if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  toHost_ = in[1];
  fromHost_ = out[0];
  return true;
}

bool HostProcess::WriteRaw(std::string_view bytes) {
  if (toHost_ < 0) return false;
  nativemessaging::FdWriter out(toHost_);
  return out.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).second.ok();
}

bool HostProcess::WriteFrame(std::string_view body) {
  if (toHost_ < 0) return false;
  nativemessaging::FdWriter out(toHost_);
  return nativemessaging::Write(out, body, kWireOrder).second.ok();
}

bool HostProcess::FillBuffer(std::chrono::steady_clock::time_point deadline) {
  if (fromHost_ < 0 || outputClosed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd p{fromHost_, POLLIN, 0};
  int rc = poll(&p, 1, static_cast<int>(left.count()));
  // A timeout or a failed poll leaves the output open for a later try; only a read that gives
  // nothing marks it closed.
  if (rc <= 0) return false;
  char chunk[65536];
  ssize_t n = read(fromHost_, chunk, sizeof chunk);
  if (n <= 0) {
    outputClosed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

// On a timeout a partial frame stays in buffer_, and the next call goes on from it. One read may
// also bring several frames, so the buffer is checked before the pipe.
std::optional<std::string> HostProcess::ReadFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (buffer_.size() >= 4) {
      uint32_t n = 0;
      // Lowest byte first: 05 01 00 00 is 0x105, a body of 261 bytes. The uint8_t cast keeps bytes
      // above 0x7F from being sign-extended.
      for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(buffer_[i])) << (8 * i);
      if (buffer_.size() >= 4 + static_cast<size_t>(n)) {
        std::string body = buffer_.substr(4, n);
        buffer_.erase(0, 4 + static_cast<size_t>(n));
        return body;
      }
    }
    if (!FillBuffer(deadline)) return std::nullopt;
  }
}

void HostProcess::CloseInput() {
  if (toHost_ >= 0) close(toHost_);
  toHost_ = -1;
}

void HostProcess::CloseOutput() {
  if (fromHost_ >= 0) close(fromHost_);
  fromHost_ = -1;
}

std::optional<int> HostProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls return the stored status.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // The check comes after waitpid, so even a zero timeout polls once. None leaves the child
    // unreaped, and Wait can be called again.
    if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void HostProcess::Kill() {
  // Once the status is known the pid may belong to another process, so no signal is sent.
  // Running() stays true until Wait has reaped the child.
  if (pid_ > 0 && !status_) kill(pid_, SIGKILL);
}

HostOutputReader::HostOutputReader(HostProcess& host, std::function<void(std::string body)> onFrame)
    : thread_([this, &host, onFrame = std::move(onFrame)] {
        // The host's end of output is noticed only when the buffer holds no whole frame, so frames
        // already received are handed on first. The thread keeps a reference to host, which must
        // outlive it.
        while (!stop_ && !host.OutputEnded()) {
          if (auto body = host.ReadFrame(std::chrono::milliseconds(50))) onFrame(std::move(*body));
        }
      }) {}

// Must not be called from onFrame, since a thread cannot join itself. A second call does nothing
// more.
void HostOutputReader::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace velnor::tools
