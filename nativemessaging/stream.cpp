#include "nativemessaging/stream.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "velnor-core/files.h"
#include "velnor-core/sprintf.h"

namespace velnor::nativemessaging {

const Error ErrEOF = Error::New("EOF");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");

Error ReadFull(Reader& r, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto [k, err] = r.Read(buf + got, n - got);
    got += k;
    if (err) {
      if (err == ErrEOF) {
        if (got == n) return Error();
        return got == 0 ? ErrEOF : ErrUnexpectedEOF;
      }
      return err;
    }
  }
  return Error();
}

Error Skip(Reader& r, uint64_t n) {
  uint8_t scratch[8192];
  uint64_t done = 0;
  while (done < n) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof scratch, n - done));
    auto [k, err] = r.Read(scratch, want);
    done += k;
    if (err) {
      if (err == ErrEOF) return done == 0 ? ErrEOF : ErrUnexpectedEOF;
      return err;
    }
  }
  return Error();
}

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  uint8_t chunk[8192];
  for (;;) {
    auto [k, err] = r.Read(chunk, sizeof chunk);
    out.append(reinterpret_cast<const char*>(chunk), k);
    if (err == ErrEOF) return {std::move(out), Error()};
    if (err) return {std::string(), err};
  }
}

Result<size_t> FdReader::Read(uint8_t* buf, size_t n) {
  if (n == 0) return {0, Error()};
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k > 0) return {static_cast<size_t>(k), Error()};
    if (k == 0) return {0, ErrEOF};
    if (errno == EINTR) continue;
    if (errno == EBADF) return {0, Error::New(Sprintf("read fd %d: file already closed", fd_))};
    return {0, Error::New(Sprintf("read fd %d: %s", fd_, strerror(errno)))};
  }
}

Result<size_t> FdWriter::Write(const uint8_t* data, size_t n) {
  auto [done, e] = WriteAll(fd_, data, n);
  if (e == 0) return {done, Error()};
  if (e == EPIPE) return {done, Error::New(Sprintf("write fd %d: the pipe has been closed", fd_))};
  if (e == EBADF) return {done, Error::New(Sprintf("write fd %d: file already closed", fd_))};
  return {done, Error::New(Sprintf("write fd %d: %s", fd_, strerror(e)))};
}

Result<size_t> BufferedReader::Read(uint8_t* buf, size_t n) {
  if (n == 0) return {0, Error()};
  if (begin_ == end_) {
    if (n >= buf_.size()) return inner_.Read(buf, n);
    auto [k, err] = inner_.Read(buf_.data(), buf_.size());
    begin_ = 0;
    end_ = k;
    if (k == 0) return {0, err ? err : Error()};
  }
  size_t k = std::min(n, end_ - begin_);
  memcpy(buf, buf_.data() + begin_, k);
  begin_ += k;
  return {k, Error()};
}

Result<size_t> MemoryReader::Read(uint8_t* buf, size_t n) {
  if (n == 0) return {0, Error()};
  if (pos_ >= data_.size()) return {0, ErrEOF};
  size_t k = std::min(n, data_.size() - pos_);
  if (chunk_ > 0) k = std::min(k, chunk_);
  memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return {k, Error()};
}

Result<size_t> MemoryWriter::Write(const uint8_t* data, size_t n) {
  std::lock_guard lock(mu_);
  if (fail_) return {0, fail_};
  calls_.emplace_back(reinterpret_cast<const char*>(data), n);
  return {n, Error()};
}

std::vector<std::string> MemoryWriter::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::string MemoryWriter::Data() const {
  std::lock_guard lock(mu_);
  std::string all;
  for (const auto& c : calls_) all += c;
  return all;
}

void MemoryWriter::FailWith(Error err) {
  std::lock_guard lock(mu_);
  fail_ = std::move(err);
}

}  // namespace velnor::nativemessaging
