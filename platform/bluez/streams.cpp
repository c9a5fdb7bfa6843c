/*
 * Implements byte buffers and their sequential reader and writer. Bytes gather in a DataWriter,
 * DetachBuffer turns them into an immutable Buffer, and DataReaderStatics makes readers over it,
 * each with a position of its own.
 */
#include "platform/bluez/streams.h"

#include <algorithm>
#include <limits>

#include "bluetooth/runtime/runtime.h"

namespace velnor::bluez {

namespace {

class DataReader final : public rt::IDataReader {
 public:
  explicit DataReader(rt::Ref<Buffer> buffer) : buffer_(std::move(buffer)) {}
  Error ReadBytes(std::span<uint8_t> out) override {
    std::lock_guard lock(mu_);
    const auto& bytes = buffer_->bytes();
    // Subtracting cannot wrap, as position_ never passes the size. With 10 bytes and position 8,
    // asking for 3 fails because only 2 remain; nothing is copied and the position stays at 8.
    if (out.size() > bytes.size() - position_) return ShortError();
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
    position_ += out.size();
    return Error();
  }

 private:
  static Error ShortError() {
    static const Error e = Error::New("bluez: fewer bytes remain in the buffer than were asked for");
    return e;
  }
  const rt::Ref<Buffer> buffer_;
  std::mutex mu_;
  size_t position_ = 0;
};

}  // namespace

Error ListIndexError() {
  static const Error e = Error::New("bluez: list index out of range");
  return e;
}

Result<uint32_t> Buffer::get_Length() {
  if (bytes_.size() > std::numeric_limits<uint32_t>::max()) return {0, ListIndexError()};
  return {static_cast<uint32_t>(bytes_.size()), Error()};
}

const Buffer* AsBuffer(const rt::Ref<rt::IBuffer>& buffer) { return dynamic_cast<const Buffer*>(buffer.get()); }

Result<rt::Ref<rt::IDataReader>> DataReaderStatics::FromBuffer(const rt::Ref<rt::IBuffer>& buffer) {
  // The cast gives null both for a null buffer and for one of another implementation, so both end
  // in the same error.
  auto own = std::dynamic_pointer_cast<Buffer>(buffer);
  if (!own) return {nullptr, rt::CurrentRuntime().InvalidPointerError()};
  return {std::make_shared<DataReader>(std::move(own)), Error()};
}

Error DataWriter::WriteBytes(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mu_);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return Error();
}

Result<rt::Ref<rt::IBuffer>> DataWriter::DetachBuffer() {
  std::lock_guard lock(mu_);
  auto buffer = std::make_shared<Buffer>(std::move(bytes_));
  // A moved-from vector has unspecified contents; clearing it lets the writer start again from
  // empty.
  bytes_.clear();
  return {buffer, Error()};
}

}  // namespace velnor::bluez
