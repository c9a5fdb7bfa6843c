/*
 * Byte streams held in memory: a writer gathers bytes, detaching turns them into an immutable
 * buffer, and a reader walks such a buffer from front to back. Each call first asks the shared
 * State for an injected fault and returns it before touching any data, so a failed call leaves the
 * stream as it was.
 */
#include "platform/winrt-sim/streams.h"

#include <algorithm>
#include <memory>

#include "platform/winrt-sim/state.h"

namespace velnor::winrt_sim {

namespace {

class SimDataReader final : public rt::IDataReader {
 public:
  explicit SimDataReader(std::shared_ptr<SimBuffer> buffer) : buffer_(std::move(buffer)) {}

  Error ReadBytes(std::span<uint8_t> out) override {
    if (auto e = State::Get().EnterFailing("DataReader.ReadBytes")) return e;
    const auto& bytes = buffer_->bytes();
    // position_ never exceeds the size, so the subtraction cannot wrap. With 5 bytes and position_
    // 3, a read of 4 fails because only 2 are left, and the position stays at 3.
    if (out.size() > bytes.size() - position_) return Error::New("not enough data to read (0x8000000B)");
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
    position_ += out.size();
    return Error();
  }

 private:
  const std::shared_ptr<SimBuffer> buffer_;
  size_t position_ = 0;
};

}  // namespace

Result<uint32_t> SimBuffer::get_Length() {
  if (auto e = State::Get().EnterFailing("Buffer.Length")) return {0, e};
  return {static_cast<uint32_t>(bytes_.size()), Error()};
}

Result<rt::Ref<rt::IDataReader>> SimDataReaderStatics::FromBuffer(const rt::Ref<rt::IBuffer>& buffer) {
  if (auto e = State::Get().EnterFailing("DataReader.FromBuffer")) return {nullptr, e};
  if (!buffer) return {nullptr, State::Get().InvalidPointerError()};
  auto sim = std::dynamic_pointer_cast<SimBuffer>(buffer);
  // The reader needs direct access to the bytes, so a buffer of another implementation is refused.
  if (!sim) return {nullptr, State::Get().NoInterfaceError()};
  return {std::make_shared<SimDataReader>(std::move(sim)), Error()};
}

Error SimDataWriter::WriteBytes(std::span<const uint8_t> bytes) {
  if (auto e = State::Get().EnterFailing("DataWriter.WriteBytes")) return e;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return Error();
}

Result<rt::Ref<rt::IBuffer>> SimDataWriter::DetachBuffer() {
  if (auto e = State::Get().EnterFailing("DataWriter.DetachBuffer")) return {nullptr, e};
  auto buffer = std::make_shared<SimBuffer>(std::move(bytes_));
  // A moved-from vector has no specified content; clearing it lets the writer start again empty.
  bytes_.clear();
  return {buffer, Error()};
}

}  // namespace velnor::winrt_sim
