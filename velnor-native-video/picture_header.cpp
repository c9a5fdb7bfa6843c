#include "velnor-native-video/picture_header.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velnor::video {

namespace {

uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }
uint32_t LittleEndian16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }
uint32_t LittleEndian24(const uint8_t* p) { return uint32_t{p[2]} << 16 | LittleEndian16(p); }
uint32_t LittleEndian32(const uint8_t* p) { return uint32_t{p[3]} << 24 | LittleEndian24(p); }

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

// "RIFF", size, "WEBP", then the first chunk: lossy ("VP8 ": 14-bit sides
// after the frame tag and start code), lossless ("VP8L": 14-bit sides less
// one) or extended ("VP8X": 24-bit canvas sides less one).
PictureHeader ReadWebp(std::span<const uint8_t> b) {
  PictureHeader h{PictureFormat::kWebp, std::nullopt, std::nullopt};
  if (b.size() < 30) return h;
  const uint8_t* chunk = &b[12];
  if (std::equal(chunk, chunk + 4, "VP8 ")) {
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return h;
    h.width = LittleEndian16(&b[26]) & 0x3fff;
    h.height = LittleEndian16(&b[28]) & 0x3fff;
  } else if (std::equal(chunk, chunk + 4, "VP8L")) {
    if (b[20] != 0x2f) return h;
    const uint32_t bits = LittleEndian32(&b[21]);
    h.width = (bits & 0x3fff) + 1;
    h.height = ((bits >> 14) & 0x3fff) + 1;
  } else if (std::equal(chunk, chunk + 4, "VP8X")) {
    h.width = LittleEndian24(&b[24]) + 1;
    h.height = LittleEndian24(&b[27]) + 1;
  }
  return h;
}

// "BM", then the info header after the 14-byte file header: 16-bit sides in
// the old 12-byte form, signed 32-bit ones (a negative height is a top-down
// picture) in every later form.
PictureHeader ReadBmp(std::span<const uint8_t> b) {
  PictureHeader h{PictureFormat::kBmp, std::nullopt, std::nullopt};
  if (b.size() < 26) return h;
  const uint32_t info_size = LittleEndian32(&b[14]);
  if (info_size == 12) {
    h.width = LittleEndian16(&b[18]);
    h.height = LittleEndian16(&b[20]);
    return h;
  }
  const auto width = static_cast<int32_t>(LittleEndian32(&b[18]));
  const auto height = static_cast<int32_t>(LittleEndian32(&b[22]));
  if (width <= 0 || height == 0 || height == INT32_MIN) return h;
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height < 0 ? -height : height);
  return h;
}

}  // namespace

PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    return ReadPng(bytes);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return ReadJpeg(bytes);
  if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
      std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP")) {
    return ReadWebp(bytes);
  }
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(bytes);
  return PictureHeader{};
}

}  // namespace velnor::video
