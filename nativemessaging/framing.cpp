/*
 * Turns a byte stream into length-prefixed messages and back. Reading takes the header first,
 * judges the length, and only then makes a buffer for the body. Writing joins header and body in
 * one buffer and hands it over in one call. Both sides must be given the same byte order, since
 * nothing in a frame states it.
 */
#include "nativemessaging/framing.h"

#include <bit>
#include <cstring>

#include "velnor-core/sprintf.h"

namespace velnor::nativemessaging {

const Error ErrInvalidMessageSize = Error::New("Invalid message size");
const Error ErrResponseTooLarge = Error::New("Response larger than the browser takes");
const Error ErrByteOrderNotSet = Error::New("Byte order not set");

ByteOrder NativeByteOrder() {
  return std::endian::native == std::endian::little ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
}

namespace {

uint32_t LengthFrom(const uint8_t* b, ByteOrder order) {
  if (order == ByteOrder::kLittleEndian)
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return uint32_t{b[3]} | uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[0]} << 24;
}

// For n = 10, little-endian gives 0A 00 00 00 and big-endian 00 00 00 0A; LengthFrom is the
// inverse.
void PutLength(uint8_t* b, uint32_t n, ByteOrder order) {
  for (int i = 0; i < 4; i++) {
    int shift = order == ByteOrder::kLittleEndian ? 8 * i : 8 * (3 - i);
    b[i] = static_cast<uint8_t>(n >> shift);
  }
}

}  // namespace

Result<Frame> Read(Reader& r, ByteOrder order) {
  uint8_t header[kHeaderSize];
  if (Error err = ReadFull(r, header, kHeaderSize)) return {Frame{}, err};
  uint32_t length = LengthFrom(header, order);
  if (length == 0) return {Frame{}, ErrInvalidMessageSize};
  if (length > kMaxMessageSize) {
    Error skipped = Skip(r, length);
    // The header promised a body, so an input that ends while skipping counts as cut short, even
    // if no body byte came.
    if (skipped) return {Frame{}, skipped == ErrEOF ? ErrUnexpectedEOF : skipped};
    // Sprintf turns "%%w" into "%w", which Wrap then fills with the wrapped error.
    return {Frame{}, Error::Wrap(Sprintf("%%w: %u bytes is above the limit of %u", length, kMaxMessageSize),
                                 ErrInvalidMessageSize)};
  }
  Frame frame;
  // Reserving before resizing gives the buffer its padding in one allocation; Frame::Padded passes
  // this capacity to the parser.
  frame.body.reserve(length + simdjson::SIMDJSON_PADDING);
  frame.body.resize(length);
  if (Error err = ReadFull(r, reinterpret_cast<uint8_t*>(frame.body.data()), length)) return {Frame{}, err};
  return {std::move(frame), Error()};
}

Result<size_t> Write(Writer& w, std::string_view content, ByteOrder order) {
  // A larger size would wrap in the 32-bit header and put the reader out of step.
  if (content.size() > UINT32_MAX) return {0, ErrInvalidMessageSize};
  std::string buf(kHeaderSize + content.size(), '\0');
  PutLength(reinterpret_cast<uint8_t*>(buf.data()), static_cast<uint32_t>(content.size()), order);
  std::memcpy(buf.data() + kHeaderSize, content.data(), content.size());
  return w.Write(reinterpret_cast<const uint8_t*>(buf.data()), buf.size());
}

Result<size_t> Write(Writer& w, Reader& content, ByteOrder order) {
  // The length goes ahead of the content, so all of it must be read first; a read error leaves the
  // writer untouched.
  auto [all, err] = ReadAll(content);
  if (err) return {0, err};
  return Write(w, all, order);
}

Error BodyDecodeError(const Error& json_error, std::string_view body) {
  std::string text = json_error.Text();
  text.append(body);
  return Error::New(std::move(text));
}

}  // namespace velnor::nativemessaging
