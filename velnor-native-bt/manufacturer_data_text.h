#pragma once

#include <string>

#include "bluetooth/scan_result.h"

namespace velnor::bt {

// The text that manufacturer-data patterns are searched in: for each company,
// its identifier as two little-endian bytes then every data byte, each byte as
// two lower-case hexadecimal digits; companies follow one another with nothing
// between. Company 0x005D with 00 00 27 BF gives "5d00000027bf".
std::string ConvertManufacturerDataToString(const bluetooth::ManufacturerDataMap& data);

}  // namespace velnor::bt
