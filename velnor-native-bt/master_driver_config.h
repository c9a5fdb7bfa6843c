#pragma once

#include <string_view>

namespace velnor::bt {

// The built-in driver configuration: one JSON document on a single line,
// followed by one line feed, keyed by driver ID. It is generated at build time
// from drivers/master_driver_config.json, the readable source.
extern const std::string_view masterDriverConfig;

}  // namespace velnor::bt
