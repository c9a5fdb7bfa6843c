#pragma once

#include <string>

#include "velnor-core/logger.h"

namespace velnor::bench {

// A logger that drops everything, so that logging costs nothing measured.
class QuietLogger : public Logger {
 public:
  void ExitWithError(const std::string&) override {}
  void LogString(const std::string&) override {}
  bool ShouldLogDebug() const override { return false; }
  bool ShouldLogTrace() const override { return false; }
};

}  // namespace velnor::bench
