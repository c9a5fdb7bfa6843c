#pragma once

#include <string>

#include "velnor-core/error.h"
#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {

// "fast" or "steady", matched exactly; any other text gives 0 and
// "invalid sync instruction wakeup option: <text>".
Result<SyncInstructionWakeupOption> GetSyncInstructionWakeupOption(const std::string& text);

}  // namespace velnor::bt
