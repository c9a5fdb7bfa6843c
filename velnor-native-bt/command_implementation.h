#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "velnor-core/error.h"
#include "velnor-native-bt/device_instruction_chain.h"
#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {

class GenericDriver;

// The part of a driver that differs between device kinds.
class CommandImplementation {
 public:
  virtual ~CommandImplementation() = default;
  // True when the device is ready for commands; false without an error when
  // it is not ready yet (the driver tries again after a second); false with
  // an error when it failed (tried again at the next speed request).
  virtual Result<bool> InitialiseDevice(GenericDriver& driver) = 0;
  virtual SyncInstructionTransitionOption ShouldSyncInstructionTransition() const = 0;
  virtual SyncInstructionWakeupOption ShouldSyncInstructionWakeup() const = 0;
  // The chain to play for the speed level.
  virtual Result<std::shared_ptr<DeviceInstructionChain>> SpeedToDeviceInstruction(GenericDriver& driver,
                                                                                   int64_t speed) = 0;
};

// Ordinary driver entries: the entry's chains by speed text.
class GenericCommandImplementation : public CommandImplementation {
 public:
  // Written only while the driver is built, read afterwards.
  std::map<std::string, std::shared_ptr<DeviceInstructionChain>> SpeedInstructionLookup;
  SyncInstructionTransitionOption SyncInstructionTransition = SyncTransitionUnset;
  SyncInstructionWakeupOption SyncInstructionWakeup = SyncWakeupUnset;

  Result<bool> InitialiseDevice(GenericDriver& driver) override;
  // Auto when unset.
  SyncInstructionTransitionOption ShouldSyncInstructionTransition() const override;
  // Steady when unset.
  SyncInstructionWakeupOption ShouldSyncInstructionWakeup() const override;
  // The chain under the speed in decimal, else "missing speed instruction: %d ('%s')".
  Result<std::shared_ptr<DeviceInstructionChain>> SpeedToDeviceInstruction(GenericDriver& driver,
                                                                           int64_t speed) override;
};

// The lookup of copies of the entry's chains, each with a position of its own.
std::map<std::string, std::shared_ptr<DeviceInstructionChain>> CopySpeedInstructionChains(
    const std::map<std::string, DeviceInstructionChain>& chains);

}  // namespace velnor::bt
