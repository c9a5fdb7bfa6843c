#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {

Result<SyncInstructionTransitionOption> GetSyncInstructionTransitionOption(const std::string& text) {
  if (text == "auto") return {SyncTransitionAuto, Error()};
  if (text == "always") return {SyncTransitionAlways, Error()};
  if (text == "never") return {SyncTransitionNever, Error()};
  return {SyncTransitionUnset, Error::New("invalid sync instruction transition option: " + text)};
}

Result<SyncInstructionWakeupOption> GetSyncInstructionWakeupOption(const std::string& text) {
  if (text == "fast") return {SyncWakeupFast, Error()};
  if (text == "steady") return {SyncWakeupSteady, Error()};
  return {SyncWakeupUnset, Error::New("invalid sync instruction wakeup option: " + text)};
}

}  // namespace velnor::bt
