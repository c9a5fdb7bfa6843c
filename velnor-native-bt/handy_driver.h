#pragma once

#include <memory>

#include "velnor-core/error.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/command_implementation.h"
#include "velnor-native-bt/device_instruction.h"
#include "velnor-native-bt/driver_entry.h"
#include "velnor-native-bt/generic_driver.h"

namespace velnor::bt {

// Fixed error values of the Handy driver; a joined error's text is its
// members' texts, one per line.
extern const Error ErrHandyplug;              // "handyplug error"
extern const Error ErrHandyExpand;            // ErrHandyplug + "failed to expand handyplug device instruction ..."
extern const Error ErrHandyHandshakeMissing;  // ErrHandyplug + "'firmware' characteristic was not configured ..."
extern const Error ErrHandyPreserveType;      // ErrHandyExpand + "handy command requires preservetype ..."

// The Handy: the generic driver with commands that are handyplug messages and
// a protocomm session command as its initialisation.
class HandyCommandImplementation : public GenericCommandImplementation {
 public:
  // Writes the session command to "handshake" once the characteristics are
  // found, then reads (and ignores) the answer. A failed write is "not ready",
  // tried again a second later; one that means a lost connection disconnects.
  Result<bool> InitialiseDevice(GenericDriver& driver) override;
  // Auto and fast, whatever the configuration says.
  SyncInstructionTransitionOption ShouldSyncInstructionTransition() const override { return SyncTransitionAuto; }
  SyncInstructionWakeupOption ShouldSyncInstructionWakeup() const override { return SyncWakeupFast; }
};

// Turns one configured command, a list (duration ms, position %), into the
// bytes of a handyplug linear command in place; delays and repeats stay.
Error ExpandHandyDeviceInstruction(DeviceInstruction& instruction);

// The Handy's driver, with the entry's chains expanded into copies of its own
// (the entry is not changed). A command that cannot be expanded ends the
// process through the driver's ExitWithError; null then (for test loggers).
std::shared_ptr<GenericDriver> NewHandyDriver(Logger& logger, const DriverEntry& entry,
                                              const std::shared_ptr<Device>& device,
                                              const DriverEnvironment& environment = {});

}  // namespace velnor::bt
