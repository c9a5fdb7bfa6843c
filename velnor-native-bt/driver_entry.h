#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "bluetooth/uuid.h"
#include "velnor-native-bt/driver_config.h"
#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {

// The switches of a loaded driver.
struct DeviceFlags {
  bool ConnectAndVerifyDeviceName = false;
  // Characteristic keys written with response; all others are written without.
  std::map<std::string, bool> WriteWithResponseCharacteristic;
  bool NeedPairing = false;
  bool EnableHandyProtocol = false;
  SyncInstructionTransitionOption OverrideInstructionTransition = SyncTransitionUnset;
  SyncInstructionWakeupOption OverrideInstructionWakeup = SyncWakeupUnset;
};

// One loaded driver. Copies share the compiled patterns (read-only, and safe
// to match from several threads at once) but not the chains in Config.
struct DriverEntry {
  std::string ID;
  std::string DeviceName;
  velnor::bt::DeviceFlags DeviceFlags;
  std::vector<bluetooth::UUID> Services;
  // Null when the configured pattern is empty: never matched that way.
  std::shared_ptr<const re2::RE2> LocalNameMatch;
  std::shared_ptr<const re2::RE2> MDataMatch;
  // As read, with Config.SpeedInstructionChains filled.
  DriverConfig Config;
};

// The entry as JSON: {"id":...,"name":...} only, in that order.
std::string EncodeDriverEntry(const DriverEntry& entry);

}  // namespace velnor::bt
