#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velnor-core/error.h"
#include "velnor-native-bt/device_instruction_chain.h"

namespace velnor::bt {

// One driver object of the driver configuration, fields under their
// configuration keys. Texts, lists and maps are empty and flags false when
// their key is absent or null.
struct DriverConfig {
  std::string ID;                                           // "id"
  std::string Name;                                         // "name"
  std::string NameMatch;                                    // "nameMatch"
  std::string ManufacturerDataMatch;                        // "manufacturerDataMatch"
  std::string Description;                                  // "description"
  std::vector<std::string> GATTServiceID;                   // "gattServiceID"
  std::map<std::string, std::string> GATTCharacteristicID;  // "gattCharacteristicID"
  bool ConnectAndVerifyDeviceName = false;                  // "connectAndVerifyDeviceName"
  std::vector<std::string> EnableWriteWithResponse;         // "enableWriteWithResponse"
  bool EnablePairing = false;                               // "enablePairing"
  bool EnableHandyProtocol = false;                         // "enableHandyProtocol"
  std::string SpeedInstructionTransition;                   // "speedInstructionTransition"
  std::string SpeedInstructionWakeup;                       // "speedInstructionWakeup"
  double CommandUpdateLimit = 0;                            // "updateLimit", milliseconds
  nlohmann::json SpeedArray;                                // "speedArray": accepted, unread
  // "speedInstructionExecutionMap" as read: speed text to a list of
  // instruction objects; null when absent.
  nlohmann::json SpeedInstructionExecutionMap;

  // Filled by the driver registry once the entry has passed every check: the
  // chain of each speed text. Held by value, so every copy of an entry (each
  // driver's) plays chains with positions of its own.
  std::map<std::string, DeviceInstructionChain> SpeedInstructionChains;

  // The update limit truncated toward zero to whole milliseconds, held within
  // int64 (a huge configured number must not overflow the cast).
  int64_t UpdateLimitMilliseconds() const;
};

// Decodes a configuration document: an object of driver ID to driver object.
// Keys are matched exactly and keys that no field takes are ignored; a value
// of the wrong type, or a text that is no JSON, fails the whole document with
// an error that says where.
Result<std::map<std::string, DriverConfig>> DecodeDriverConfigs(std::string_view document);

}  // namespace velnor::bt
