#pragma once

#include <string>

#include "velnor-core/error.h"

namespace velnor::bt {

// How a newly queued chain takes over the running position of the playing one.
enum SyncInstructionTransitionOption : int {
  SyncTransitionUnset = 0,  // as auto
  SyncTransitionAuto = 1,
  SyncTransitionAlways = 2,
  SyncTransitionNever = 3,
};

// How often a long delay looks for a newly queued chain after its first look.
enum SyncInstructionWakeupOption : int {
  SyncWakeupUnset = 0,  // as steady
  SyncWakeupFast = 1,
  SyncWakeupSteady = 2,
};

// "auto", "always" or "never", matched exactly; any other text gives 0 and
// "invalid sync instruction transition option: <text>".
Result<SyncInstructionTransitionOption> GetSyncInstructionTransitionOption(const std::string& text);

// "fast" or "steady", matched exactly; any other text gives 0 and
// "invalid sync instruction wakeup option: <text>".
Result<SyncInstructionWakeupOption> GetSyncInstructionWakeupOption(const std::string& text);

}  // namespace velnor::bt
