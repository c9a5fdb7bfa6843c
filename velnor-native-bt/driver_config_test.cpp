#include "velnor-native-bt/driver_config.h"

#include <string>

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/driver_registry.h"

namespace velnor::bt {
namespace {

// A document of one driver whose ignored "speedArray" nests n lists deep.
std::string DriverWithNestedValue(int n) {
  return R"({"d":{"id":"d","speedArray":)" + std::string(n, '[') + std::string(n, ']') +
         R"(,"speedInstructionExecutionMap":{"0":[{"command":[1]}]}}})";
}

// Decoding copies values, which recurses: a document nested deeper than any
// configuration needs is refused as a whole, with a clear error, and the
// registry ends the load on it like on any unreadable document.
TEST(DriverConfigDocument, NestingDeeperThanTheBoundIsRefused) {
  struct Case {
    int lists;
    bool refused;
  };
  // The document and the driver object are two levels of their own.
  for (const Case& c : {Case{62, false}, Case{63, true}, Case{20000, true}}) {
    SCOPED_TRACE(c.lists);
    auto [configs, err] = DecodeDriverConfigs(DriverWithNestedValue(c.lists));
    if (!c.refused) {
      EXPECT_FALSE(err) << err.Text();
      EXPECT_EQ(configs.count("d"), 1u);
      continue;
    }
    EXPECT_EQ(err.Text(), "the driver configuration nests deeper than 64 levels");
    EXPECT_TRUE(configs.empty());

    testing::RecordingLogger logger;
    DriverRegistry registry(logger);
    EXPECT_TRUE(registry.LoadYAMLMasterConfig(DriverWithNestedValue(c.lists)));
    EXPECT_EQ(logger.Fatal(),
              std::vector<std::string>{"Error reading driver JSON config: the driver configuration nests deeper than 64 levels"});
    EXPECT_TRUE(registry.Entries().empty());
  }
}

}  // namespace
}  // namespace velnor::bt
