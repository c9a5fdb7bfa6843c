/*
 * Builds the JSON body for one video frame by joining strings: a builder encodes the picture and
 * writes the first members, then WithSource adds the source id and closes the object.
 */
#include "tools/frame_message.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nativemessaging/base64.h"

namespace velnor::tools {

namespace {
// Expects an object still open, with a member in it and no trailing comma. dump() adds the quotes
// and escapes svid.
std::string WithSource(std::string body, const std::string& svid) {
  body += ",\"SVID\":";
  body += nlohmann::json(svid).dump();
  body += '}';
  return body;
}
}  // namespace

std::string JpegFrameMessage(const cv::Mat& bgr, const std::string& svid, int quality) {
  std::vector<uint8_t> jpeg;
  cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality});
  std::string body = "{\"frameData\":\"data:image/jpeg;base64,";
  json::AppendBase64(body, jpeg.data(), jpeg.size());
  body += '"';
  return WithSource(std::move(body), svid);
}

std::string RawFrameMessage(const cv::Mat& bgr, const std::string& svid) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  // The encoder reads one unbroken run of bytes, so rows with gaps between them must be packed
  // first.
  if (!rgba.isContinuous()) rgba = rgba.clone();
  std::string body = "{\"frameData\":\"";
  json::AppendBase64(body, rgba.data, rgba.total() * rgba.elemSize());
  body += "\",\"frameWidth\":" + std::to_string(rgba.cols) + ",\"frameHeight\":" + std::to_string(rgba.rows);
  return WithSource(std::move(body), svid);
}

std::string FrameMessage(const cv::Mat& bgr, const std::string& svid, bool raw) {
  return raw ? RawFrameMessage(bgr, svid) : JpegFrameMessage(bgr, svid);
}

}  // namespace velnor::tools
