#include "velnor-native-video/frame_image.h"

#include <cstdint>
#include <exception>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nativemessaging/framing.h"
#include "velnor-core/sprintf.h"
#include "velnor-native-video/picture_header.h"

namespace velnor::video {

const Error ErrPictureNotDecoded = Error::New("picture could not be decoded");

namespace {

// A picture may hold no more pixels than a raw frame of 4 bytes a pixel can
// carry in one message; the engine's memory grows with the pixel count.
constexpr uint64_t kMaxPicturePixels = nativemessaging::kMaxMessageSize / 4;

Result<cv::Mat> FromRawPixels(const FrameDataMessage& frame) {
  const int64_t width = frame.FrameWidth;
  const int64_t height = frame.FrameHeight;
  if (width <= 0 || height <= 0) {
    return {cv::Mat(), Error::New(Sprintf("raw frame has invalid size %lldx%lld",
                                          static_cast<long long>(width),
                                          static_cast<long long>(height)))};
  }
  constexpr int64_t kMaxSide = std::numeric_limits<int>::max();
  if (width > kMaxSide || height > kMaxSide) {
    return {cv::Mat(), Error::New("raw frame sides do not fit an image")};
  }
  // width * height * 4 <= size, worked out without multiplying so that no
  // pair of sides can overflow.
  const uint64_t available = frame.FrameData.size() / 4;
  if (static_cast<uint64_t>(width) > available / static_cast<uint64_t>(height)) {
    return {cv::Mat(), Error::New(Sprintf("raw frame of %lldx%lld needs more than the %zu bytes given",
                                          static_cast<long long>(width),
                                          static_cast<long long>(height),
                                          frame.FrameData.size()))};
  }
  // A view over the message's bytes: no copy before the one conversion.
  cv::Mat rgba(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
               const_cast<uint8_t*>(frame.FrameData.data()));
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return {bgr, Error()};
}

Result<cv::Mat> FromEncodedPicture(const FrameDataMessage& frame) {
  if (frame.FrameData.empty()) return {cv::Mat(), Error::New("picture has no bytes")};
  if (frame.FrameData.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return {cv::Mat(), Error::New("picture is too large")};
  }
  // A small message can declare a huge picture: refuse it before decoding.
  // Only formats whose size can be read first are decoded: the decoder
  // would take many more (TIFF, JPEG 2000, OpenEXR, ...), each of which could
  // declare a picture of a billion pixels in a few bytes. A browser's canvas
  // gives PNG, JPEG or WebP.
  const PictureHeader header = ReadPictureHeader(frame.FrameData);
  if (header.format == PictureFormat::kOther) {
    return {cv::Mat(), Error::Wrap("%w: not a PNG, JPEG, WebP or BMP picture", ErrPictureNotDecoded)};
  }
  if (!header.width || !header.height) {
    return {cv::Mat(), Error::Wrap("%w: its header gives no size", ErrPictureNotDecoded)};
  }
  if (uint64_t{*header.width} * *header.height > kMaxPicturePixels) {
    return {cv::Mat(), Error::Wrap(Sprintf("%%w: its declared %ux%u pixels are more than a frame of %u bytes carries",
                                           *header.width, *header.height, nativemessaging::kMaxMessageSize),
                                   ErrPictureNotDecoded)};
  }
  cv::Mat encoded(1, static_cast<int>(frame.FrameData.size()), CV_8UC1,
                  const_cast<uint8_t*>(frame.FrameData.data()));
  cv::Mat image;
  try {
    image = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    return {cv::Mat(), Error::Wrap(std::string("%w: ") + e.what(), ErrPictureNotDecoded)};
  }
  if (image.empty()) return {cv::Mat(), ErrPictureNotDecoded};
  return {image, Error()};
}

}  // namespace

Result<cv::Mat> MakeFrameImage(const FrameDataMessage& frame) {
  try {
    return frame.ReadAsRaw ? FromRawPixels(frame) : FromEncodedPicture(frame);
  } catch (const std::exception& e) {
    return {cv::Mat(), Error::New(Sprintf("frame could not be made into an image: %s", e.what()))};
  }
}

}  // namespace velnor::video
