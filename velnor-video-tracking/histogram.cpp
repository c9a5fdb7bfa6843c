/*
 * Wraps calcHist for a single image, repairing channel indices and building the per-channel
 * arguments first.
 */
#include "velnor-video-tracking/histogram.h"

#include <opencv2/imgproc.hpp>

namespace velnor::tracking {

cv::Mat CalculateHistogram(const cv::Mat& image, const std::vector<int>& channels, const std::vector<int>& bins,
                           const cv::Mat& mask) {
  cv::Mat hist;
  // Fewer bin counts than channels also gives an empty matrix; surplus counts are cut off below.
  if (image.empty() || channels.empty() || bins.size() < channels.size()) return hist;
  std::vector<int> chans = channels;
  // Negative indices are redirected too: in a 3-channel image both -1 and 5 become 2.
  for (int& c : chans)
    if (c < 0 || c >= image.channels()) c = image.channels() - 1;
  std::vector<float> range = {0, 256};
  std::vector<float> ranges;
  // One pair of bounds per channel: two channels give 0, 256, 0, 256.
  for (size_t i = 0; i < chans.size(); ++i) ranges.insert(ranges.end(), range.begin(), range.end());
  std::vector<int> binCounts(bins.begin(), bins.begin() + static_cast<long>(chans.size()));
  // An empty mask counts every pixel, as no mask does.
  cv::calcHist(std::vector<cv::Mat>{image}, chans, mask, hist, binCounts, ranges, false);
  return hist;
}

}  // namespace velnor::tracking
