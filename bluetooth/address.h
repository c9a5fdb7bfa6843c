#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "velnor-core/error.h"

namespace velnor::bluetooth {

// A 48-bit Bluetooth device address, least significant byte first: byte 0 is
// the last pair of the text form, byte 5 the first.
struct MAC {
  std::array<uint8_t, 6> bytes{};

  // "01:23:45:67:89:AB": upper-case pairs, most significant first.
  std::string String() const;

  friend bool operator==(const MAC&, const MAC&) = default;
};

// Parses the text form: twelve upper-case hexadecimal digits, with ":"
// allowed anywhere. On failure returns ErrParseMAC; the MAC then means nothing.
Result<MAC> ParseMAC(std::string_view text);

// A MAC with its kind (random or public device address).
struct MACAddress : MAC {
  bool isRandom = false;

  bool IsRandom() const { return isRandom; }
  void SetRandom(bool random) { isRandom = random; }
  // Replaces the six bytes with the parsed text and keeps isRandom; a text
  // that does not parse changes nothing.
  void Set(std::string_view text);

  friend bool operator==(const MACAddress&, const MACAddress&) = default;
};

// The address type of scan results and connections.
struct Address : MACAddress {
  friend bool operator==(const Address&, const Address&) = default;
};

}  // namespace velnor::bluetooth
