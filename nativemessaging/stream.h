#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velnor-core/error.h"

namespace velnor::nativemessaging {

// End of input before anything was read: not a failure, the stream is done.
extern const Error ErrEOF;
// End of input in the middle of something that had begun.
extern const Error ErrUnexpectedEOF;

// A byte source. Read fills at most n bytes and returns how many it gave;
// 0 with ErrEOF at the end of input, or another error.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(uint8_t* buf, size_t n) = 0;
};

// A byte sink. Write takes the whole buffer or fails; each call is one
// write of the underlying stream where it can be.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<size_t> Write(const uint8_t* data, size_t n) = 0;
};

// Reads until n bytes have arrived. ErrEOF when nothing came at all,
// ErrUnexpectedEOF when part of them came.
Error ReadFull(Reader& r, uint8_t* buf, size_t n);

// Reads and drops n bytes, with the same end-of-input rules as ReadFull.
Error Skip(Reader& r, uint64_t n);

// Reads everything up to end of input.
Result<std::string> ReadAll(Reader& r);

// A reader over a file descriptor (standard input for the hosts). Retries
// interrupted reads.
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> Read(uint8_t* buf, size_t n) override;

 private:
  int fd_;
};

// A writer over a file descriptor (standard output for the hosts). Short
// writes are continued; a write to a closed pipe or descriptor fails with a
// text containing "closed", which is how the host notices the browser left.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Result<size_t> Write(const uint8_t* data, size_t n) override;

 private:
  int fd_;
};

// Buffers a slow reader so that small reads (a 4-byte header) do not each
// cost a system call. Large reads bypass the buffer once it is empty.
class BufferedReader : public Reader {
 public:
  BufferedReader(Reader& inner, size_t size) : inner_(inner), buf_(size) {}
  Result<size_t> Read(uint8_t* buf, size_t n) override;

 private:
  Reader& inner_;
  std::vector<uint8_t> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// A reader over bytes in memory, for tests and benchmarks. With a chunk size
// each Read gives at most that many bytes, as a pipe may.
class MemoryReader : public Reader {
 public:
  explicit MemoryReader(std::string data, size_t chunk = 0) : data_(std::move(data)), chunk_(chunk) {}
  Result<size_t> Read(uint8_t* buf, size_t n) override;
  size_t Remaining() const { return data_.size() - pos_; }
  // Rewinds to the start.
  void Reset() { pos_ = 0; }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// A writer into memory that keeps each Write call apart, so tests can check
// that a frame went out in one call. Safe to share between threads.
class MemoryWriter : public Writer {
 public:
  Result<size_t> Write(const uint8_t* data, size_t n) override;
  std::vector<std::string> Calls() const;
  std::string Data() const;
  // From now on every Write fails with this error.
  void FailWith(Error err);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  Error fail_;
};

}  // namespace velnor::nativemessaging
