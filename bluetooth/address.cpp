/*
 * Converts addresses between their text form and the six bytes of a MAC, which are stored in
 * reverse of the text. Both directions therefore work from byte 5 down to byte 0.
 */
#include "bluetooth/address.h"

#include "bluetooth/errors.h"

namespace velnor::bluetooth {

std::string MAC::String() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(17);
  for (int i = 5; i >= 0; --i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
    if (i > 0) out += ':';
  }
  return out;
}

Result<MAC> ParseMAC(std::string_view text) {
  MAC mac;
  int position = 11;  // nibble index, 11 = high nibble of byte 5
  for (char c : text) {
    if (c == ':') continue;
    uint8_t value;
    if (c >= '0' && c <= '9') {
      value = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = static_cast<uint8_t>(c - 'A' + 10);
    } else {
      return {mac, ErrParseMAC};
    }
    if (position < 0) return {mac, ErrParseMAC};
    // position / 2 picks the byte and an odd position its high half: the first digit, at 11, fills
    // the top of byte 5, the second, at 10, the bottom.
    uint8_t& byte = mac.bytes[position / 2];
    if (position % 2 == 1) {
      byte = static_cast<uint8_t>(byte | (value << 4));
    } else {
      byte = static_cast<uint8_t>(byte | value);
    }
    --position;
  }
  // Twelve digits bring position from 11 to -1; with eleven it stops at 0.
  if (position != -1) return {mac, ErrParseMAC};
  return {mac, Error()};
}

void MACAddress::Set(std::string_view text) {
  auto [mac, err] = ParseMAC(text);
  if (err) return;
  bytes = mac.bytes;
}

}  // namespace velnor::bluetooth
