#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velnor::bt {

enum DeviceInstructionType : int {
  // Write the attribute "Payload" to the characteristic keyed by "Target".
  InstructionCommand = 0,
  // Wait the attribute "DelayAmount" in milliseconds.
  InstructionDelay = 1,
  // Go back to the first instruction of the chain.
  InstructionRepeat = 2,
};

// One instruction of a chain. After validation `Attributes` holds, by type:
//   command: "Target" (string), "PreserveType" (bool), "Payload" (binary bytes,
//            or the configured command value itself when "PreserveType" is
//            true, for a driver that turns it into bytes and stores binary);
//   delay:   "DelayAmount" (int64 milliseconds);
//   repeat:  "Enabled" (true).
struct DeviceInstruction {
  DeviceInstructionType Type = InstructionCommand;
  std::map<std::string, nlohmann::json> Attributes;
  // The instruction's configuration object until validation has read it.
  std::optional<nlohmann::json> RawData;
};

// The "DelayAmount" of a validated delay; 0 when there is none.
inline int64_t DelayAmount(const DeviceInstruction& ins) {
  auto it = ins.Attributes.find("DelayAmount");
  return it != ins.Attributes.end() && it->second.is_number_integer() ? it->second.get<int64_t>() : 0;
}

}  // namespace velnor::bt
