// Frames read from a stream that arrives in pieces of any size: every frame
// read is the one the bytes hold, and nothing reads past what it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nativemessaging/framing.h"

using namespace velnor::nativemessaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the piece size, the buffering and the byte order.
  const uint8_t mode = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  MemoryReader memory(input, mode & 7);
  BufferedReader buffered(memory, 1 + (mode >> 5) * 300);
  Reader& reader = mode & 8 ? static_cast<Reader&>(buffered) : memory;
  const ByteOrder order = mode & 16 ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;

  size_t pos = 0;  // where the next frame begins in the input
  for (;;) {
    auto [frame, err] = Read(reader, order);
    if (err) {
      // The end of input before a frame, or before the first byte of its body.
      if (err == ErrEOF && pos != input.size() && input.size() - pos != kHeaderSize) std::abort();
      if (err == ErrInvalidMessageSize) {  // a zero length: only the header was taken
        pos += kHeaderSize;
        continue;
      }
      return 0;  // end of input inside a frame, or a frame above the limit
    }
    if (input.size() - pos < kHeaderSize) std::abort();
    const auto* h = reinterpret_cast<const uint8_t*>(input.data() + pos);
    uint32_t length = order == ByteOrder::kLittleEndian
                          ? uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16 | uint32_t{h[3]} << 24
                          : uint32_t{h[3]} | uint32_t{h[2]} << 8 | uint32_t{h[1]} << 16 | uint32_t{h[0]} << 24;
    pos += kHeaderSize;
    if (frame.body.size() != length || input.compare(pos, length, frame.body) != 0) std::abort();
    if (frame.body.capacity() < frame.body.size() + simdjson::SIMDJSON_PADDING) std::abort();
    pos += length;
  }
}
