#pragma once

#include <pthread.h>

namespace velnor::process {

// Blocks hang-up, interrupt, terminate and quit in the calling thread, and so
// in every thread it starts later; they then wait, pending, for
// WaitForTerminationSignal. Call it before starting any thread.
void BlockTerminationSignals();

// Waits until one of the four arrives and returns its number.
int WaitForTerminationSignal();

// Sends quit to one thread: wakes a thread in WaitForTerminationSignal.
void WakeSignalWaiter(pthread_t thread);

// A write to a closed pipe then fails with EPIPE instead of killing the
// process.
void IgnoreBrokenPipes();

}  // namespace velnor::process
