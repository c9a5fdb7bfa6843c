#pragma once

#include <opencv2/core.hpp>

namespace velnor::tracking {

// The picture as 8-bit, 3-channel B, G, R, which every analysis step expects:
// grey pictures are expanded, a fourth (alpha) channel is dropped, and 16-bit
// or floating pictures are scaled to 8 bits. An 8-bit 3-channel picture is
// returned as it is (sharing its pixels). An empty picture stays empty.
cv::Mat ToBgr8(const cv::Mat& picture);

}  // namespace velnor::tracking
