#pragma once

#include <optional>

namespace velnor::bt {

// Why an address is in the device registry.
enum DeviceConnectionPurpose : int {
  PurposeSeen = 0,     // seen in a scan only
  PurposeConnect = 1,  // the client asked for the device to be connected
  PurposeVerify = 2,   // to be connected once to verify a manufacturer-data match
};

// The purpose of an address without an entry: none.
using OptionalPurpose = std::optional<DeviceConnectionPurpose>;

}  // namespace velnor::bt
