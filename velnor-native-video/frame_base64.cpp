/*
 * Decodes base64 four characters at a time through a lookup table built on the first call. Empty
 * text succeeds and gives no bytes.
 */
#include "velnor-native-video/frame_base64.h"

#include <array>
#include <cstdint>

namespace velnor::video {

// Stand-in until the codec's decoder is used here.
Error DecodeFrameBase64(std::string_view text, FrameBytes& out) {
  // Maps a character to its 6-bit value; -1 marks one outside the alphabet, '=' included.
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return Error::New("frame data is not valid base64");
  out.clear();
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only as the last one or two characters of the whole text.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // After one '=' nothing but another may follow: "AQ=A" fails.
      if (pad) return Error::New("frame data is not valid base64");
      v[k] = table[static_cast<uint8_t>(c)];
      if (v[k] < 0) return Error::New("frame data is not valid base64");
    }
    // "AQ==" gives 0, 16, 0, 0, so n is 0x010000 and, with pad 2, the one byte 1.
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return Error();
}

}  // namespace velnor::video
