#pragma once

#include <cstdint>
#include <span>

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

inline constexpr const char* kDataReaderClass = "Windows.Storage.Streams.DataReader";
inline constexpr const char* kDataWriterClass = "Windows.Storage.Streams.DataWriter";

// Bytes held by the runtime; read through a data reader.
class IBuffer : public Inspectable {
 public:
  virtual Result<uint32_t> get_Length() = 0;
};

class IDataReader : public Inspectable {
 public:
  // Fills all of `out` from the buffer; fails when fewer bytes remain.
  virtual Error ReadBytes(std::span<uint8_t> out) = 0;
};

// The data reader's static factory.
class IDataReaderStatics : public Inspectable {
 public:
  virtual Result<Ref<IDataReader>> FromBuffer(const Ref<IBuffer>& buffer) = 0;
};

class IDataWriter : public Inspectable {
 public:
  virtual Error WriteBytes(std::span<const uint8_t> bytes) = 0;
  // Hands over what was written as a buffer and empties the writer.
  virtual Result<Ref<IBuffer>> DetachBuffer() = 0;
};

}  // namespace velnor::bluetooth::runtime
