#pragma once

#include "velnor-core/error.h"
#include "velnor-native-video/frame_data_message.h"

namespace velnor::video {

// Works out an accepted frame's bytes and whether they are raw pixels, and
// moves them into FrameData (ReadAsRaw set to the finding):
//   - "frameDataArray" pixels: moved as they are, raw;
//   - an image data URL ("data:image/..." longer than 10 characters): the
//     base64 after its first comma, an encoded picture;
//   - any other "frameData" text: base64 of raw pixels.
// The source fields are emptied so that a queued frame holds its pixels once.
// An error when the base64 is invalid or gives no bytes; the frame is then
// dropped.
Error ExtractFrameBytes(FrameDataMessage& message);

}  // namespace velnor::video
