/*
 * Declares the simulated buffer, reader factory and writer; bytes pass from the writer to a
 * buffer, and from there to readers.
 */
#pragma once

#include <vector>

#include "bluetooth/runtime/streams.h"

namespace velnor::winrt_sim {

namespace rt = bluetooth::runtime;

class SimBuffer final : public rt::IBuffer {
 public:
  explicit SimBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Result<uint32_t> get_Length() override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Const because readers share the buffer through a shared_ptr and compute what is left from its
  // size on each read.
  const std::vector<uint8_t> bytes_;
};

class SimDataReaderStatics final : public rt::IDataReaderStatics {
 public:
  Result<rt::Ref<rt::IDataReader>> FromBuffer(const rt::Ref<rt::IBuffer>& buffer) override;
};

class SimDataWriter final : public rt::IDataWriter {
 public:
  Error WriteBytes(std::span<const uint8_t> bytes) override;
  Result<rt::Ref<rt::IBuffer>> DetachBuffer() override;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace velnor::winrt_sim
