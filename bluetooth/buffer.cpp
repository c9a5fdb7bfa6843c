#include "bluetooth/buffer.h"

#include "bluetooth/runtime/runtime.h"

namespace velnor::bluetooth {

Result<std::vector<uint8_t>> readBuffer(const runtime::Ref<runtime::IBuffer>& buffer) {
  auto [statics, err] = runtime::GetActivationFactoryAs<runtime::IDataReaderStatics>(runtime::kDataReaderClass);
  if (err) return {{}, err};
  auto [reader, reader_err] = statics->FromBuffer(buffer);
  if (reader_err) return {{}, reader_err};
  if (!buffer || !reader) return {{}, runtime::CurrentRuntime().InvalidPointerError()};
  auto [length, length_err] = buffer->get_Length();
  if (length_err) return {{}, length_err};
  std::vector<uint8_t> bytes(length);
  if (length == 0) return {std::move(bytes), Error()};
  if (Error read_err = reader->ReadBytes(bytes)) return {{}, read_err};
  return {std::move(bytes), Error()};
}

std::vector<uint8_t> bufferToSlice(const runtime::Ref<runtime::IBuffer>& buffer) {
  if (!buffer) return {};
  auto [bytes, err] = readBuffer(buffer);
  if (err) return {};
  return bytes;
}

}  // namespace velnor::bluetooth
