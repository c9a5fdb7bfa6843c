#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velnor::video {

enum class PictureFormat { kPng, kJpeg, kOther };

// What a picture's header declares, read without decoding anything.
struct PictureHeader {
  PictureFormat format = PictureFormat::kOther;
  // For PNG and JPEG: the declared sides, none when the header holds none
  // where the decoder looks for them.
  std::optional<uint32_t> width, height;
};

PictureHeader ReadPictureHeader(std::span<const uint8_t> bytes);

}  // namespace velnor::video
