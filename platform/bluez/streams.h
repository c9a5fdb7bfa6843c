/*
 * Declares the backend's buffers, reader factory, writer and fixed list. Buffer and VectorView
 * never change once built, so they need no lock, whereas DataWriter guards its growing bytes with
 * a mutex.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "bluetooth/runtime/collections.h"
#include "bluetooth/runtime/streams.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

class Buffer final : public rt::IBuffer {
 public:
  explicit Buffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Result<uint32_t> get_Length() override;
  // The reference is valid only as long as the buffer lives, so a caller must keep hold of the
  // buffer while using it.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  const std::vector<uint8_t> bytes_;
};

class DataReaderStatics final : public rt::IDataReaderStatics {
 public:
  Result<rt::Ref<rt::IDataReader>> FromBuffer(const rt::Ref<rt::IBuffer>& buffer) override;
};

class DataWriter final : public rt::IDataWriter {
 public:
  Error WriteBytes(std::span<const uint8_t> bytes) override;
  Result<rt::Ref<rt::IBuffer>> DetachBuffer() override;

 private:
  std::mutex mu_;
  std::vector<uint8_t> bytes_;
};

// The bytes of a buffer made by this backend; a foreign buffer gives none.
const Buffer* AsBuffer(const rt::Ref<rt::IBuffer>& buffer);

// A fixed list.
template <class T>
class VectorView final : public rt::IVectorView<T> {
 public:
  explicit VectorView(std::vector<T> items) : items_(std::move(items)) {}
  Result<uint32_t> get_Size() override { return {static_cast<uint32_t>(items_.size()), Error()}; }
  Result<T> GetAt(uint32_t index) override {
    // An index equal to the size is already out of range: a list of 3 takes 0 to 2, and an empty
    // list takes none.
    if (index >= items_.size()) return {T{}, IndexError()};
    return {items_[index], Error()};
  }

 private:
  static Error IndexError();
  const std::vector<T> items_;
};

Error ListIndexError();

// Goes through a plain function, so lists of every element type share one error object.
template <class T>
Error VectorView<T>::IndexError() {
  return ListIndexError();
}

}  // namespace velnor::bluez
