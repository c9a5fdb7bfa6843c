#include "velnor-core/files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "velnor-core/sprintf.h"

namespace velnor {
namespace {
Error SystemError(const char* op, const std::string& path, int e = errno) {
  return Error::New(Sprintf("%s %s: %s", op, path.c_str(), strerror(e)));
}
}  // namespace

std::pair<size_t, int> WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t k = ::write(fd, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    done += static_cast<size_t>(k);
  }
  return {done, 0};
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {std::string(), SystemError("open", path)};
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k == 0) break;
    if (k < 0) {
      if (errno == EINTR) continue;
      Error err = SystemError("read", path);
      ::close(fd);
      return {std::string(), err};
    }
    out.append(buf, static_cast<size_t>(k));
  }
  ::close(fd);
  return {std::move(out), Error()};
}

Error ReplaceFileAtomically(const std::string& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = Sprintf("%s.tmp-%d-%u", path.c_str(), static_cast<int>(getpid()), counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
  if (fd < 0) return SystemError("open", tmp);
  if (int e = WriteAll(fd, data.data(), data.size()).second) {
    Error err = SystemError("write", tmp, e);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  // The bytes must be on disk before the rename makes them the file.
  if (::fsync(fd) != 0) {
    Error err = SystemError("sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  if (::close(fd) != 0) {
    Error err = SystemError("close", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = SystemError("rename", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  return Error();
}

}  // namespace velnor
