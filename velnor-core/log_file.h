#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velnor-core/clock.h"
#include "velnor-core/error.h"
#include "velnor-core/log_message.h"

namespace velnor {

// A file open for appending; each Write is one system call, so lines written
// whole never mix.
class LogFile {
 public:
  LogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  Error Write(std::string_view data);
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// A log file is moved to path + ".1" when it is opened and larger than this.
inline constexpr int64_t kLogRotateSize = 5'120'000;

// Opens the file at the path for appending (created with mode 0600), first
// moving it to path + ".1" (replacing an older copy) when it is larger than
// kLogRotateSize. Errors are returned.
Result<std::unique_ptr<LogFile>> OpenRotatedLogFile(const std::string& path);

// The same, ending the process with status 1 on failure.
std::unique_ptr<LogFile> MaybeRotateLogFile(const std::string& path);

// The path of the log file "velnorflux.<name>.log" in the folder.
std::string LogFilePath(const std::string& dir, const std::string& name);

// The file LogFilePath(GetLogDir(), name), rotated and open for appending; a
// failure ends the process with status 1.
std::unique_ptr<LogFile> GetLogFile(const std::string& name);

// "<time in RFC 850 form, local zone>: <text>\n" where the text has white
// space trimmed at both ends and each "\n" inside turned into "; ".
std::string FormatLogLine(const LogMessage& message);

// Writes the message's line in one write; errors are dropped, and with no
// file the line is discarded.
void WriteLogMessageToFile(const LogMessage& message, LogFile* file);

}  // namespace velnor
