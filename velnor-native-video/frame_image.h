#pragma once

#include <opencv2/core/mat.hpp>

#include "velnor-core/error.h"
#include "velnor-native-video/frame_data_message.h"

namespace velnor::video {

// Turns an accepted frame into the BGR image the tracking engine takes.
// Raw RGBA pixels are wrapped where they lie and converted once; an encoded
// picture is decoded from its bytes. Never throws: OpenCV's exceptions, sides
// that are not positive or do not fit an image, too few pixel bytes and
// pictures that do not decode are all errors.
Result<cv::Mat> MakeFrameImage(const FrameDataMessage& frame);

}  // namespace velnor::video
