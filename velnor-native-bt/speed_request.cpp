#include "velnor-native-bt/speed_request.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "velnor-native-bt/truncated_int64.h"

namespace velnor::bt {

std::optional<int64_t> ParseSpeedText(const std::string& text) {
  std::string_view digits = text;
  std::string_view number = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!digits.empty() && text[0] == '+') number = digits;  // from_chars takes no '+'
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;  // out of range
  return value;
}

int64_t SpeedFromNumber(const nlohmann::json& number) {
  if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<int64_t>();
  if (number.is_number_unsigned()) {
    uint64_t u = number.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  return TruncatedInt64(number.get<double>()).value_or(0);
}

SpeedRequest ReadSpeedRequest(const BTServiceMessage& message, Logger& logger) {
  SpeedRequest request;
  for (const auto& entry : message.Data) {
    const nlohmann::json& value = entry.Value;
    if (entry.Key == "Speed") {
      if (value.is_string()) {
        if (auto speed = ParseSpeedText(value.get_ref<const std::string&>())) {
          request.Speed = *speed;
        } else {
          logger.LogString("Error: Failed to parse speed value");
        }
      } else if (value.is_number()) {
        request.Speed = SpeedFromNumber(value);
      } else {
        logger.LogString("Error: Speed value is invalid type");
      }
    } else if (entry.Key == "DeviceAddress") {
      if (value.is_string()) {
        request.Addresses.push_back(value.get<std::string>());
      } else if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
          if (member.is_string()) {
            request.Addresses.push_back(member.get<std::string>());
          } else {
            logger.LogString("Error: Device address is invalid type");
          }
        }
      } else {
        logger.LogString("Error: Device address is invalid type");
      }
    }
  }
  return request;
}

}  // namespace velnor::bt
