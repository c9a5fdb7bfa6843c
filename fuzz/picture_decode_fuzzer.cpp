// A frame made into the image the tracking engine takes, as an encoded
// picture or as raw pixels of a stated size: an image or an error, never a
// crash, and an image is never empty.
#include <cstdint>
#include <cstdlib>

#include "velnor-native-video/frame_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  velnor::video::FrameDataMessage frame;
  // The first byte picks raw pixels; the next two are their sides.
  frame.ReadAsRaw = data[0] & 1;
  frame.FrameWidth = static_cast<int8_t>(data[1]);
  frame.FrameHeight = static_cast<int8_t>(data[2]);
  frame.FrameData.assign(data + 3, data + size);
  auto [image, err] = velnor::video::MakeFrameImage(frame);
  if (err.ok() == image.empty()) std::abort();
  if (!err && frame.ReadAsRaw && (image.cols != frame.FrameWidth || image.rows != frame.FrameHeight)) std::abort();
  return 0;
}
