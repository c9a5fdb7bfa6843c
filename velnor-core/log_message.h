#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "velnor-core/clock.h"

namespace velnor {

// One entry of the host service's log queue.
struct LogMessage {
  Clock::wall_time_point Time;  // when it was logged, by the calendar
  std::string MessageText;
  std::map<std::string, nlohmann::json> MessageData;  // extra data; nothing fills it
};

}  // namespace velnor
