#include "velnor-native-bt/config_value_cleanup.h"

namespace velnor::bt {

using nlohmann::json;

json CleanupMapValue(const json& value) {
  if (value.is_array()) return CleanupInterfaceArray(value);
  return value;
}

json CleanupInterfaceArray(const json& list) {
  json out = json::array();
  for (const auto& element : list) out.push_back(CleanupMapValue(element));
  return out;
}

json CleanupInterfaceMap(const json& map) {
  json out = json::object();
  for (const auto& [key, element] : map.items()) out[key] = CleanupMapValue(element);
  return out;
}

}  // namespace velnor::bt
