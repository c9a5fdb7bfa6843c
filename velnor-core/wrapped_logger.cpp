/*
 * Puts a bracketed name before each text and hands the result to the wrapped logger, if there is
 * one.
 */
#include "velnor-core/wrapped_logger.h"

namespace velnor {

void WrappedLogger::SetName(const std::string& name) {
  std::lock_guard lock(mu_);
  prefix_ = "[" + name + "] ";
}

void WrappedLogger::SetEnforceLevel(bool on) {
  std::lock_guard lock(mu_);
  enforceLevel_ = on;
}

std::string WrappedLogger::Prefix() const {
  std::lock_guard lock(mu_);
  return prefix_;
}

void WrappedLogger::ExitWithError(const std::string& text) {
  if (logger_ != nullptr) logger_->ExitWithError(Prefix() + text);
}

void WrappedLogger::LogString(const std::string& text) {
  std::string line;
  {
    // The line is built under the lock but logged after its release, so a slow wrapped logger
    // holds up neither a rename nor another task's text.
    std::lock_guard lock(mu_);
    if (enforceLevel_ && !debug_) return;
    line = prefix_ + text;
  }
  if (logger_ != nullptr) logger_->LogString(line);
}

std::shared_ptr<WrappedLogger> WrapLogger(Logger* logger, bool debug, bool trace) {
  return std::make_shared<WrappedLogger>(logger, debug, trace);
}

}  // namespace velnor
