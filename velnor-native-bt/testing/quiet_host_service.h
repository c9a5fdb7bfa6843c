#pragma once

#include <chrono>

#include "nativemessaging/stream.h"
#include "velnor-nativemessaging/native_messaging_host_service.h"

namespace velnor::bt::testing {

// A host service for in-process tests and benchmarks: frames in and out of
// memory, no keep-alive or inactivity end within a run, no exit, signals left
// alone.
inline host::HostServiceOptions QuietHostServiceOptions(nativemessaging::Reader& input,
                                                        nativemessaging::Writer& output) {
  using namespace std::chrono_literals;
  host::HostServiceOptions o;
  o.input = &input;
  o.output = &output;
  o.LogTick = 5ms;
  o.ClientPingPeriod = 1h;
  o.InactivityCheckPeriod = 1h;
  o.exit = [](int) {};
  o.block_signals = false;
  return o;
}

}  // namespace velnor::bt::testing
