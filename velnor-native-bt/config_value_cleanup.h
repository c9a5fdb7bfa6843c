#pragma once

#include <nlohmann/json.hpp>

namespace velnor::bt {

// Normalising of decoded configuration values before they are read as speed
// tables. A list becomes a new list of normalised elements; any other value,
// objects included, is returned unchanged (the JSON reader gives objects text
// keys only, so there are no other keys to rewrite).
nlohmann::json CleanupMapValue(const nlohmann::json& value);
// A new list whose elements are each normalised.
nlohmann::json CleanupInterfaceArray(const nlohmann::json& list);
// A new object whose values are each normalised (keys are texts already).
nlohmann::json CleanupInterfaceMap(const nlohmann::json& map);

}  // namespace velnor::bt
