/*
 * Feeds ReadPictureHeader small byte sequences built by hand and compares the format and sides it
 * reports. The helpers put a format's leading bytes in front of the part under test, so each case
 * spells out only what matters to it. No sequence holds a whole picture, as the reader needs
 * nothing beyond the header. A damaged header must still report its format, with both sides
 * absent.
 */
#include "velnor-native-video/picture_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velnor::video {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds the 8-byte signature, which puts the chunk's type at offset 12 and its width at offset 16,
// where ReadPng looks.
Bytes Png(Bytes chunk) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}
// Big-endian length 13, type, then both sides as 0x1f40, which is 8000.
const Bytes kIhdr8000 = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x1f, 0x40, 0, 0, 0x1f, 0x40, 8, 0, 0, 0, 0};

Bytes Jpeg(Bytes after_start) {
  Bytes b = {0xFF, 0xD8};
  b.insert(b.end(), after_start.begin(), after_start.end());
  return b;
}
// APP0 of 16 bytes, then a start of frame (kind given) of 3000 x 2000.
Bytes App0() { return {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}; }
// Height comes before width: 0x07D0 is 2000 and 0x0BB8 is 3000. The segment declares 17 bytes but
// holds 8, enough for a reader that needs the first 7.
Bytes Sof(uint8_t kind) { return {0xFF, kind, 0, 17, 8, 0x07, 0xD0, 0x0B, 0xB8, 3}; }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// File header, then an info header of the given size with signed sides.
Bytes Bmp(uint32_t info_size, int32_t width, int32_t height) {
  Bytes b = {'B', 'M'};
  // The rest of the file header stays zero, since ReadBmp does not look at it. With the 12 bytes
  // added below, the result has exactly the 26 bytes ReadBmp requires.
  b.resize(14, 0);
  // Appends the low byte first; a negative side arrives here as its two's complement bits.
  auto le = [&b](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  le(info_size);
  le(static_cast<uint32_t>(width));
  le(static_cast<uint32_t>(height));
  return b;
}

// "RIFF", a size, "WEBP", then one chunk of the given kind holding `data`.
Bytes Webp(const char* kind, Bytes data) {
  // The explicit length 12 keeps the four zero size bytes; without it the string would end after
  // "RIFF".
  const std::string head = std::string("RIFF\0\0\0\0WEBP", 12) + kind;
  Bytes b(head.begin(), head.end());
  // Only the low byte of the size is filled in, so `data` must stay below 256 bytes for the field
  // to be right.
  for (uint8_t size_byte : {static_cast<uint8_t>(data.size()), uint8_t{0}, uint8_t{0}, uint8_t{0}}) b.push_back(size_byte);
  for (uint8_t d : data) b.push_back(d);
  return b;
}

TEST(PictureHeader, DeclaredSidesOfEachFormat) {
  struct Case {
    const char* name;
    Bytes bytes;
    PictureFormat format;
    std::optional<uint32_t> width, height;
  };
  // The length 4 counts its own two bytes, so the walk lands exactly on the next marker.
  const Bytes dht = {0xFF, 0xC4, 0, 4, 0, 0};
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3f, 0};
  // Several cases sit on a limit. The cut PNG has 8 + 15 = 23 bytes, one short of the 24 needed,
  // and the WebP cases have 20 + 10 = 30, the minimum. In the lossless WebP the four bytes after
  // 0x2f read as 0x005a427f: the low 14 bits are 639, the next 14 are 361, and adding one to each
  // gives 640 x 362.
  const Case cases[] = {
      {"PNG", Png(kIhdr8000), PictureFormat::kPng, 8000, 8000},
      {"PNG cut inside its header", Png(Bytes(kIhdr8000.begin(), kIhdr8000.begin() + 15)), PictureFormat::kPng, {}, {}},
      {"PNG whose first chunk is not the header", Png({0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 0, 1, 0, 0, 0, 1, 0}),
       PictureFormat::kPng, {}, {}},
      {"baseline JPEG", Jpeg(Join({App0(), Sof(0xC0)})), PictureFormat::kJpeg, 3000, 2000},
      {"progressive JPEG after a table", Jpeg(Join({App0(), dht, Sof(0xC2)})), PictureFormat::kJpeg, 3000, 2000},
      {"JPEG with stray and fill bytes before its frame", Jpeg(Join({App0(), {1, 2, 0xFF, 0x00, 0xFF, 0xFF}, Sof(0xC1)})),
       PictureFormat::kJpeg, 3000, 2000},
      {"JPEG whose scan comes first", Jpeg(Join({App0(), sos, Sof(0xC0)})), PictureFormat::kJpeg, {}, {}},
      {"JPEG cut inside its frame header", Jpeg(Join({App0(), Bytes{0xFF, 0xC0, 0, 17, 8, 0x07}})), PictureFormat::kJpeg,
       {}, {}},
      {"JPEG with a segment length below 2", Jpeg(Join({Bytes{0xFF, 0xE1, 0, 1}, Sof(0xC0)})), PictureFormat::kJpeg, {},
       {}},
      {"JPEG segment running past the end", Jpeg({0xFF, 0xE1, 0xFF, 0xFF, 1}), PictureFormat::kJpeg, {}, {}},
      {"BMP", Bmp(40, 30000, -20000), PictureFormat::kBmp, 30000, 20000},
      {"BMP bottom-up", Bmp(124, 640, 360), PictureFormat::kBmp, 640, 360},
      {"BMP of the old form", Join({{'B', 'M'}, Bytes(12, 0), {12, 0, 0, 0, 0x80, 0x02, 0x68, 0x01, 1, 0, 24, 0}}),
       PictureFormat::kBmp, 640, 360},
      {"BMP with a negative width", Bmp(40, -5, 5), PictureFormat::kBmp, {}, {}},
      {"BMP cut inside its header", Bytes{'B', 'M', 0, 0}, PictureFormat::kBmp, {}, {}},
      {"lossy WebP", Webp("VP8 ", {0, 0, 0, 0x9d, 0x01, 0x2a, 0x80, 0x02, 0x68, 0x01}), PictureFormat::kWebp, 640, 360},
      {"lossy WebP without its start code", Webp("VP8 ", {0, 0, 0, 0, 0, 0, 0x80, 0x02, 0x68, 0x01}),
       PictureFormat::kWebp, {}, {}},
      {"lossless WebP", Webp("VP8L", {0x2f, 0x7f, 0x42, 0x5a, 0x00, 0, 0, 0, 0, 0}), PictureFormat::kWebp, 640, 362},
      {"extended WebP", Webp("VP8X", {0, 0, 0, 0, 0x7f, 0x02, 0, 0x67, 0x01, 0}), PictureFormat::kWebp, 640, 360},
      {"WebP of another first chunk", Webp("ALPH", Bytes(10, 0)), PictureFormat::kWebp, {}, {}},
      {"neither", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, PictureFormat::kOther, {}, {}},
      {"nothing", {}, PictureFormat::kOther, {}, {}},
  };
  for (const Case& c : cases) {
    PictureHeader h = ReadPictureHeader(c.bytes);
    EXPECT_EQ(h.format, c.format) << c.name;
    EXPECT_EQ(h.width, c.width) << c.name;
    EXPECT_EQ(h.height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace velnor::video
