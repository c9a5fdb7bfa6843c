#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velnor::video {

enum class PictureFormat { kPng, kJpeg, kWebp, kBmp, kOther };

// What a picture's header declares, read without decoding anything.
struct PictureHeader {
  PictureFormat format = PictureFormat::kOther;
  // The declared sides, none when the header holds none where the decoder
  // looks for them (and always none for kOther).
  std::optional<uint32_t> width, height;
};

PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes);

}  // namespace velnor::video
