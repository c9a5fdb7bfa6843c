/*
 * Flattens manufacturer data into one hexadecimal string, taking the companies in the map's own
 * iteration order.
 */
#include "velnor-native-bt/manufacturer_data_text.h"

#include "velnor-core/hex_text.h"

namespace velnor::bt {

std::string ConvertManufacturerDataToString(const bluetooth::ManufacturerDataMap& data) {
  std::string text;
  for (const auto& [company, bytes] : data) {
    text.reserve(text.size() + 4 + 2 * bytes.size());
    // Low byte first: 0x026C gives 6c, then 02.
    AppendHex(text, static_cast<uint8_t>(company & 0xFF));
    AppendHex(text, static_cast<uint8_t>(company >> 8));
    for (uint8_t b : bytes) AppendHex(text, b);
  }
  return text;
}

}  // namespace velnor::bt
