/*
 * Builds the log texts for GATT objects: one template joins the String() of each item for both
 * kinds of list, and an empty list gives "[]".
 */
#include "velnor-native-bt/gatt_text.h"

namespace velnor::bt {

namespace {

template <class T>
std::string UUIDListText(const std::vector<T>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    // The blank precedes each item but the first, so none is left before the closing bracket.
    if (i) text += ' ';
    text += items[i].String();
  }
  return text + "]";
}

}  // namespace

std::string ServiceListText(const std::vector<bluetooth::DeviceService>& services) { return UUIDListText(services); }

std::string CharacteristicListText(const std::vector<bluetooth::DeviceCharacteristic>& characteristics) {
  return UUIDListText(characteristics);
}

std::string CharacteristicIdentity(const bluetooth::DeviceCharacteristic& characteristic) {
  return characteristic.String();
}

}  // namespace velnor::bt
