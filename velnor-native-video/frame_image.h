#pragma once

#include <opencv2/core/mat.hpp>

#include "velnor-core/error.h"
#include "velnor-native-video/frame_data_message.h"

namespace velnor::video {

// An encoded picture that does not decode, or whose header declares more
// pixels than a raw frame can carry (refused before decoding). The image is
// then empty, and the engine refuses it.
extern const Error ErrPictureNotDecoded;

// Turns an accepted frame into the BGR image the tracking engine takes.
// Raw RGBA pixels are wrapped where they lie and converted once; an encoded
// picture is decoded from its bytes. Never throws: OpenCV's exceptions, sides
// that are not positive or do not fit an image and too few pixel bytes are
// errors; a picture that does not decode is ErrPictureNotDecoded (wrapped).
Result<cv::Mat> MakeFrameImage(const FrameDataMessage& frame);

}  // namespace velnor::video
