/*
 * Settles a frame's bytes from one of two sources, with the pixel array taking precedence over the
 * text, and leaves the result in FrameData with both sources emptied on success.
 */
#include "velnor-native-video/frame_bytes.h"

#include <string_view>
#include <utility>

#include "nativemessaging/base64.h"

namespace velnor::video {

namespace {
constexpr std::string_view kImageDataURLPrefix = "data:image/";
}  // namespace

Error ExtractFrameBytes(FrameDataMessage& message) {
  if (!message.FrameDataBytes.empty()) {
    message.FrameData = std::move(message.FrameDataBytes);
    // A moved-from container has no promised content, so it is emptied explicitly.
    message.FrameDataBytes = FrameBytes();
    message.ReadAsRaw = true;
  } else {
    std::string_view text = message.EncodedFrameData;
    bool raw = true;
    if (text.size() > 10 && text.starts_with(kImageDataURLPrefix)) {
      raw = false;
      // Without a comma the whole text is decoded, which fails on its ':'.
      if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    FrameBytes bytes;
    if (Error err = json::DecodeBase64(text, bytes)) {
      return Error::Wrap("frame data is not valid base64: %w", err);
    }
    message.FrameData = std::move(bytes);
    message.ReadAsRaw = raw;
  }
  // Emptied only here because `text` is a view into this string while it is decoded.
  message.EncodedFrameData = std::string();
  if (message.FrameData.empty()) return Error::New("frame data is empty");
  return Error();
}

}  // namespace velnor::video
