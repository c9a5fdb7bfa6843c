#pragma once

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/driver_registry.h"

namespace velnor::bt {

// A suite on the registry loaded from the built-in driver text, loaded once
// for the whole suite: loading compiles every pattern and chain, and the
// tests only read the registry. What the load logged stays in
// registry_logger_.
class BuiltInRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_logger_ = new testing::RecordingLogger();
    registry_ = NewDriverRegistry(*registry_logger_).release();
  }
  static void TearDownTestSuite() {
    delete registry_;
    registry_ = nullptr;
    delete registry_logger_;
    registry_logger_ = nullptr;
  }

  static inline testing::RecordingLogger* registry_logger_ = nullptr;
  static inline DriverRegistry* registry_ = nullptr;
};

}  // namespace velnor::bt
