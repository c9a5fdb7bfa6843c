/*
 * Builds one set of four termination signals and uses it both to block them and to collect them,
 * so the two sides always agree.
 */
#include "platform/process/signals.h"

#include <signal.h>

namespace velnor::process {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  sigset_t set = TerminationSignals();
  for (;;) {
    int sig = 0;
    // sigwait reports a failure through its return value, and a nonzero result simply waits again.
    if (sigwait(&set, &sig) == 0) return sig;
  }
}

void WakeSignalWaiter(pthread_t thread) { pthread_kill(thread, SIGQUIT); }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace velnor::process
