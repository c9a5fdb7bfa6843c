#include "velnor-native-video/picture_header.h"

#include <algorithm>
#include <array>

namespace velnor::video {

namespace {

uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The image header must be the first chunk: length 13, "IHDR", width, height.
PictureHeader ReadPng(std::span<const uint8_t> b) {
  PictureHeader h{PictureFormat::kPng, std::nullopt, std::nullopt};
  if (b.size() < 24 || !std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) return h;
  h.width = BigEndian32(&b[16]);
  h.height = BigEndian32(&b[20]);
  return h;
}

bool IsStartOfFrame(uint8_t marker) {
  // C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the markers as the decoder does (bytes between segments are passed
// over until the next 0xFF) up to the first start of frame, which holds
// precision, height, width. A scan or the end before it: no size.
PictureHeader ReadJpeg(std::span<const uint8_t> b) {
  PictureHeader h{PictureFormat::kJpeg, std::nullopt, std::nullopt};
  size_t i = 2;  // past the start of image
  for (;;) {
    while (i < b.size() && b[i] != 0xff) i++;
    while (i < b.size() && b[i] == 0xff) i++;  // fill bytes
    if (i >= b.size()) return h;
    const uint8_t marker = b[i++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;  // no length
    if (marker == 0xd9 || marker == 0xda) return h;  // end of image, start of scan
    if (i + 2 > b.size()) return h;
    const uint32_t length = BigEndian16(&b[i]);
    if (IsStartOfFrame(marker)) {
      if (length < 7 || i + 7 > b.size()) return h;
      h.height = BigEndian16(&b[i + 3]);
      h.width = BigEndian16(&b[i + 5]);
      return h;
    }
    if (length < 2) return h;
    i += length;
  }
}

}  // namespace

PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    return ReadPng(bytes);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ReadJpeg(bytes);
  return PictureHeader{};
}

}  // namespace velnor::video
