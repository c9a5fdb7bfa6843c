/*
 * Converts UUIDs between text, byte arrays and four 32-bit words. Text and NewUUID's input start
 * with the most significant byte, whereas Bytes starts with the least, so String walks the output
 * of Bytes backwards.
 */
#include "bluetooth/uuid.h"

#include "bluetooth/errors.h"

namespace velnor::bluetooth {

std::string UUID::String() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto bytes = Bytes();
  std::string out;
  out.reserve(36);
  int taken = 0;
  for (int i = 15; i >= 0; --i) {
    ++taken;
    // Counted from 1, so a dash precedes the 5th, 7th, 9th and 11th byte, which gives 8-4-4-4-12
    // digits.
    if (taken == 5 || taken == 7 || taken == 9 || taken == 11) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::array<uint8_t, 16> UUID::Bytes() const {
  std::array<uint8_t, 16> out{};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) {
      out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
  }
  return out;
}

bool UUID::Is32Bit() const {
  return words[0] == kBaseUUID.words[0] && words[1] == kBaseUUID.words[1] &&
         words[2] == kBaseUUID.words[2];
}

bool UUID::Is16Bit() const { return Is32Bit() && words[3] <= 0xFFFF; }

UUID UUID::Replace16BitComponent(uint16_t value) const {
  UUID copy = *this;
  copy.words[3] = (words[3] & 0xFFFF0000u) | value;
  return copy;
}

UUID NewUUID(const std::array<uint8_t, 16>& bytes) {
  UUID u;
  for (int w = 0; w < 4; ++w) {
    // Bytes 0 to 3 go to word 3, bytes 12 to 15 to word 0.
    const int at = (3 - w) * 4;
    u.words[w] = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                 (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
  }
  return u;
}

UUID New16BitUUID(uint16_t value) {
  UUID u = kBaseUUID;
  u.words[3] = value;
  return u;
}

Result<UUID> ParseUUID(std::string_view text) {
  UUID u;
  int digits = 0;
  for (char c : text) {
    if (c == '-') continue;
    uint32_t value;
    if (c >= '0' && c <= '9') {
      value = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return {u, ErrParseUUID};
    }
    // Must precede the store: a 33rd digit would index word 3 - 32 / 8 = -1.
    if (digits == 32) return {u, ErrParseUUID};
    // The words start at zero, so OR is enough. Digit 9 lands in word 3 - 1 = 2, shifted by 4 * (7
    // - 1) = 24 bits.
    u.words[3 - digits / 8] |= value << (4 * (7 - digits % 8));
    ++digits;
  }
  if (digits != 32) return {u, ErrParseUUID};
  return {u, Error()};
}

}  // namespace velnor::bluetooth
