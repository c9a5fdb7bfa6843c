#include "velnor-native-bt/command_implementation.h"

#include <string>

namespace velnor::bt {

Result<bool> GenericCommandImplementation::InitialiseDevice(GenericDriver&) { return {true, Error()}; }

SyncInstructionTransitionOption GenericCommandImplementation::ShouldSyncInstructionTransition() const {
  return SyncInstructionTransition == SyncTransitionUnset ? SyncTransitionAuto : SyncInstructionTransition;
}

SyncInstructionWakeupOption GenericCommandImplementation::ShouldSyncInstructionWakeup() const {
  return SyncInstructionWakeup == SyncWakeupUnset ? SyncWakeupSteady : SyncInstructionWakeup;
}

Result<std::shared_ptr<DeviceInstructionChain>> GenericCommandImplementation::SpeedToDeviceInstruction(
    GenericDriver&, int64_t speed) {
  const std::string key = std::to_string(speed);
  auto it = SpeedInstructionLookup.find(key);
  if (it == SpeedInstructionLookup.end() || !it->second) {
    return {nullptr, Error::New("missing speed instruction: " + key + " ('" + key + "')")};
  }
  return {it->second, Error()};
}

std::map<std::string, std::shared_ptr<DeviceInstructionChain>> CopySpeedInstructionChains(
    const std::map<std::string, DeviceInstructionChain>& chains) {
  std::map<std::string, std::shared_ptr<DeviceInstructionChain>> lookup;
  for (const auto& [key, chain] : chains) {
    auto copy = std::make_shared<DeviceInstructionChain>(chain);
    copy->Reset();
    lookup.emplace(key, std::move(copy));
  }
  return lookup;
}

}  // namespace velnor::bt
