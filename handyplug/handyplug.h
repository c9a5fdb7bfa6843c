#pragma once

#include <cstdint>
#include <vector>

#include "velnor-core/error.h"

namespace velnor::handyplug {

// The protocomm Security 0 session command the Handy expects on its
// "handshake" characteristic before it takes movements: 52 03 A2 01 00.
std::vector<uint8_t> GetHandyInitialiser();

// A Payload with one Message holding a LinearCmd (Id 2, DeviceIndex 0) with
// one Vector (Index 0) to the position (0 to 1) in the duration (ms).
std::vector<uint8_t> GetHandyLinearCommand(uint32_t duration, double position);

// Makes sure both schemas are in the encoder's pool; run once at start. An
// error names the schema that is missing.
Error RegisterSchemas();

}  // namespace velnor::handyplug
