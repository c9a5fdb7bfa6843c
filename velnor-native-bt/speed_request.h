#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velnor-core/logger.h"
#include "velnor-native-bt/bt_service_message.h"

namespace velnor::bt {

// What a "BT_SEND_SPEED" message asks for: one speed for a list of addresses.
struct SpeedRequest {
  int64_t Speed = 0;
  std::vector<std::string> Addresses;
};

// A "Speed" text as a base-10 integer of 64 bits: an optional sign, then
// digits only. None for anything else.
std::optional<int64_t> ParseSpeedText(const std::string& text);

// A "Speed" number truncated toward zero; numbers beyond 64 bits are held at
// the nearest end of the range, and a number that is not a number gives 0.
int64_t SpeedFromNumber(const nlohmann::json& number);

// Walks the message's data in order: a later valid "Speed" replaces an earlier
// one, every "DeviceAddress" adds to the list (a text, or the text members of
// an object). Faulty values are logged and skipped.
SpeedRequest ReadSpeedRequest(const BTServiceMessage& message, Logger& logger);

}  // namespace velnor::bt
