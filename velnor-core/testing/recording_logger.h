#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "velnor-core/logger.h"

namespace velnor::testing {

// A Logger for tests: keeps every line, and records a fatal exit instead of
// ending the process.
class RecordingLogger : public Logger {
 public:
  void ExitWithError(const std::string& text) override {
    std::lock_guard lock(mu_);
    fatal_.push_back(text);
  }
  void LogString(const std::string& text) override {
    std::lock_guard lock(mu_);
    lines_.push_back(text);
  }
  bool ShouldLogDebug() const override { return debug; }
  bool ShouldLogTrace() const override { return debug && trace; }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::string> Fatal() const {
    std::lock_guard lock(mu_);
    return fatal_;
  }
  bool HasLine(const std::string& text) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l == text) return true;
    return false;
  }

  bool debug = false;
  bool trace = false;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::string> fatal_;
};

}  // namespace velnor::testing
