#pragma once

#include <string_view>

#include "velnor-core/error.h"
#include "velnor-native-video/frame_data_message.h"

namespace velnor::video {

// Standard padded base64 of frame data, decoded into `out`.
Error DecodeFrameBase64(std::string_view text, FrameBytes& out);

}  // namespace velnor::video
