#include "velnor-core/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "velnor-core/files.h"
#include "velnor-core/folders.h"
#include "velnor-core/startup_failure.h"
#include "velnor-core/sprintf.h"

namespace velnor {

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

Error LogFile::Write(std::string_view data) {
  if (int e = WriteAll(fd_, data.data(), data.size()).second) {
    return Error::New(Sprintf("write %s: %s", path_.c_str(), strerror(e)));
  }
  return Error();
}

Result<std::unique_ptr<LogFile>> OpenRotatedLogFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogRotateSize) {
    std::string old = path + ".1";
    ::unlink(old.c_str());  // may not exist
    if (::rename(path.c_str(), old.c_str()) != 0) {
      return {nullptr, Error::New(Sprintf("rename %s %s: %s", path.c_str(), old.c_str(), strerror(errno)))};
    }
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {nullptr, Error::New(Sprintf("open %s: %s", path.c_str(), strerror(errno)))};
  return {std::make_unique<LogFile>(fd, path), Error()};
}

std::unique_ptr<LogFile> MaybeRotateLogFile(const std::string& path) {
  auto [file, err] = OpenRotatedLogFile(path);
  if (err) ExitOnStartupFailure(err.Text());
  return std::move(file);
}

std::string LogFilePath(const std::string& dir, const std::string& name) {
  return dir + "/velnorflux." + name + ".log";
}

std::unique_ptr<LogFile> GetLogFile(const std::string& name) { return MaybeRotateLogFile(LogFilePath(GetLogDir(), name)); }

namespace {

constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string FormatLogLine(const LogMessage& message) {
  time_t secs = std::chrono::system_clock::to_time_t(message.Time);
  struct tm t;
  localtime_r(&secs, &t);
  std::string line = Sprintf("%s, %02d-%s-%02d %02d:%02d:%02d %s: ", kWeekdays[t.tm_wday % 7], t.tm_mday,
                             kMonths[t.tm_mon % 12], ((t.tm_year + 1900) % 100 + 100) % 100, t.tm_hour, t.tm_min, t.tm_sec,
                             t.tm_zone ? t.tm_zone : "");
  std::string_view text = message.MessageText;
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  line.reserve(line.size() + text.size() + 1);
  for (char c : text) {
    if (c == '\n') {
      line += "; ";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

void WriteLogMessageToFile(const LogMessage& message, LogFile* file) {
  if (!file) return;
  (void)file->Write(FormatLogLine(message));
}

}  // namespace velnor
