#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "velnor-core/logger.h"

namespace velnor {

// A Logger in front of another one: it puts a prefix before every text and
// answers the debug and trace questions with switches of its own. With level
// enforcement on, texts pass only while its debug switch is set.
class WrappedLogger : public Logger {
 public:
  WrappedLogger(Logger* logger, bool debug, bool trace) : logger_(logger), debug_(debug), trace_(trace) {}

  // The prefix becomes "[name] ".
  void SetName(const std::string& name);
  void SetEnforceLevel(bool on);
  std::string Prefix() const;

  // Passes the prefixed text to the wrapped logger's fatal exit.
  void ExitWithError(const std::string& text) override;
  void LogString(const std::string& text) override;
  bool ShouldLogDebug() const override { return debug_; }
  bool ShouldLogTrace() const override { return trace_; }

 private:
  Logger* logger_;
  const bool debug_;
  const bool trace_;
  // Texts arrive from many tasks while the owner may rename the logger.
  mutable std::mutex mu_;
  bool enforceLevel_ = false;
  std::string prefix_;
};

// A wrapped logger over `logger` with the two answers, level enforcement off
// and an empty prefix.
std::shared_ptr<WrappedLogger> WrapLogger(Logger* logger, bool debug, bool trace);

}  // namespace velnor
