#include "bluetooth/scan_result.h"

namespace velnor::bluetooth {

bool advertisementFields::HasServiceUUID(const UUID& uuid) const {
  for (const auto& u : fields_.ServiceUUIDs) {
    if (u == uuid) return true;
  }
  return false;
}

}  // namespace velnor::bluetooth
