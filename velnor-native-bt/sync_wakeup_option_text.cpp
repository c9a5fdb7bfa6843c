/*
 * Maps a text to its wakeup option by exact comparison; a text that matches neither comes back
 * inside the error.
 */
#include "velnor-native-bt/sync_wakeup_option_text.h"

namespace velnor::bt {

Result<SyncInstructionWakeupOption> GetSyncInstructionWakeupOption(const std::string& text) {
  if (text == "fast") return {SyncWakeupFast, Error()};
  if (text == "steady") return {SyncWakeupSteady, Error()};
  return {SyncWakeupUnset, Error::New("invalid sync instruction wakeup option: " + text)};
}

}  // namespace velnor::bt
