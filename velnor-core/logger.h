#pragma once

#include <string>

namespace velnor {

// The interface through which every part logs. The host service fulfils it;
// wrappers add prefixes and switches of their own.
class Logger {
 public:
  virtual ~Logger() = default;
  // Logs the text as a fatal error and ends the process. Test loggers may
  // record it and return instead, so callers return right after calling it.
  virtual void ExitWithError(const std::string& text) = 0;
  // Logs one message; never blocks, never fails.
  virtual void LogString(const std::string& text) = 0;
  virtual bool ShouldLogDebug() const = 0;
  virtual bool ShouldLogTrace() const = 0;
};

}  // namespace velnor
