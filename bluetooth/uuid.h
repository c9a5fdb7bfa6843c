#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "velnor-core/error.h"

namespace velnor::bluetooth {

// A 128-bit identifier as four 32-bit words, word 0 the least significant.
// In the text form word 3 gives the first eight digits and word 0 the last.
struct UUID {
  std::array<uint32_t, 4> words{};

  // The 36-character lower-case 8-4-4-4-12 form.
  std::string String() const;
  // Least significant byte first: the reverse of the text order, and the
  // order in which UUIDs travel over the air.
  std::array<uint8_t, 16> Bytes() const;
  // On the Bluetooth base UUID (words 0 to 2 equal the base's).
  bool Is32Bit() const;
  // On the base with word 3 at most 0xFFFF.
  bool Is16Bit() const;
  // The low 16 bits of word 3, whatever the other words hold.
  uint16_t Get16Bit() const { return static_cast<uint16_t>(words[3] & 0xFFFF); }
  // A copy whose word 3 keeps its upper 16 bits and takes the value below.
  UUID Replace16BitComponent(uint16_t value) const;

  friend bool operator==(const UUID&, const UUID&) = default;
};

// 00000000-0000-1000-8000-00805F9B34FB.
inline constexpr UUID kBaseUUID{{0x5F9B34FB, 0x80000080, 0x00001000, 0x00000000}};

// The 16 bytes in text order (bytes 0 to 3, big-endian, become word 3).
UUID NewUUID(const std::array<uint8_t, 16>& bytes);
// The base UUID with the value as word 3.
UUID New16BitUUID(uint16_t value);

// Parses exactly 32 hexadecimal digits of either case; "-" is skipped
// wherever it stands. Short forms and braces are refused with ErrParseUUID;
// the UUID then means nothing.
Result<UUID> ParseUUID(std::string_view text);

}  // namespace velnor::bluetooth
