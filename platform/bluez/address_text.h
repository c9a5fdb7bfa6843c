#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velnor::bluez {

// bluetoothd writes addresses most significant byte first,
// "AA:BB:CC:DD:EE:FF"; the runtime passes them as a 48-bit number.
std::optional<uint64_t> AddressNumber(const std::string& text);
std::string AddressText(uint64_t number);

}  // namespace velnor::bluez
