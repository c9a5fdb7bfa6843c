#pragma once

// Native-messaging frames: a 4-byte length in the given byte order, then that
// many bytes of JSON. The same in both directions.

#include <cstdint>
#include <string>
#include <string_view>

#include "nativemessaging/json_record.h"
#include "nativemessaging/stream.h"
#include "velnor-core/error.h"

namespace velnor::nativemessaging {

enum class ByteOrder { kLittleEndian, kBigEndian };

// The order of the machine the host runs on (little-endian on x86-64).
ByteOrder NativeByteOrder();

// Size of the length header.
inline constexpr size_t kHeaderSize = sizeof(uint32_t);

// The largest body accepted: the browser's own limit for a message to a host.
// A longer frame is refused before any buffer is made, and its body skipped.
inline constexpr uint32_t kMaxMessageSize = 64u << 20;

// The largest body a browser takes from a host; a longer one makes it close
// the port, so a host never writes one.
inline constexpr size_t kMaxResponseSize = 1u << 20;

extern const Error ErrInvalidMessageSize;  // "Invalid message size"
extern const Error ErrResponseTooLarge;    // "Response larger than the browser takes"
extern const Error ErrByteOrderNotSet;     // "Byte order not set"

// A frame body. Its buffer has simdjson's padding past the end so that it
// parses without a copy.
struct Frame {
  std::string body;  // capacity >= size + simdjson::SIMDJSON_PADDING
  simdjson::padded_string_view Padded() const {
    return simdjson::padded_string_view(body.data(), body.size(), body.capacity());
  }
};

// Reads the next frame. ErrEOF when the input ends before a frame or its body
// begins, ErrUnexpectedEOF when it ends inside the header or the body, ErrInvalidMessageSize for a
// zero length (nothing more read) or one above kMaxMessageSize (the body is
// skipped so that the next frame reads correctly); read errors unchanged.
Result<Frame> Read(Reader& r, ByteOrder order);

// Reads one frame and decodes it into the target. A body that does not decode
// gives the JSON error text followed directly by the whole body.
template <class T>
Error Decode(Reader& r, T& target, ByteOrder order);

// Writes the content as one frame in a single Write call, so that a writer
// whose calls take turns never interleaves two frames.
Result<size_t> Write(Writer& w, std::string_view content, ByteOrder order);
// The whole of the reader's content as one frame.
Result<size_t> Write(Writer& w, Reader& content, ByteOrder order);

// Encodes the value as JSON and writes it as one frame; an encoding failure
// writes nothing.
template <class T>
Result<size_t> Encode(Writer& w, const T& value, ByteOrder order) {
  auto [json, err] = json::Encode(value);
  if (err) return {0, err};
  return Write(w, json, order);
}

// Writes values as frames to one writer.
class JSONEncoder {
 public:
  JSONEncoder(Writer& w, ByteOrder order) : w_(w), bo_(order) {}
  template <class T>
  Error Encode(const T& value) {
    return nativemessaging::Encode(w_, value, bo_).second;
  }
  // An already encoded JSON text as one frame.
  Error WriteJSON(std::string_view json) { return Write(w_, json, bo_).second; }

 private:
  Writer& w_;
  ByteOrder bo_;
};

// Reads frames from one reader.
class JSONDecoder {
 public:
  JSONDecoder(Reader& r, ByteOrder order) : r_(r), bo_(order) {}
  template <class T>
  Error Decode(T& target) {
    return nativemessaging::Decode(r_, target, bo_);
  }
  Result<Frame> ReadFrame() { return Read(r_, bo_); }

 private:
  Reader& r_;
  ByteOrder bo_;
};

inline JSONEncoder NewNativeJSONEncoder(Writer& w) { return JSONEncoder(w, NativeByteOrder()); }
inline JSONDecoder NewNativeJSONDecoder(Reader& r) { return JSONDecoder(r, NativeByteOrder()); }

// The error for a body that did not decode: the JSON error, then the body.
Error BodyDecodeError(const Error& json_error, std::string_view body);

template <class T>
Error Decode(Reader& r, T& target, ByteOrder order) {
  auto [frame, err] = Read(r, order);
  if (err) return err;
  if (Error derr = json::DecodePadded(frame.Padded(), target)) return BodyDecodeError(derr, frame.body);
  return Error();
}

}  // namespace velnor::nativemessaging
