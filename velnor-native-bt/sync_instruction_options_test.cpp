#include "velnor-native-bt/sync_instruction_options.h"

#include <gtest/gtest.h>

namespace velnor::bt {
namespace {

TEST(SyncInstructionTransitionOption, ParsesExactTexts) {
  struct Case {
    const char* text;
    SyncInstructionTransitionOption option;
  };
  for (auto c : {Case{"auto", SyncTransitionAuto}, Case{"always", SyncTransitionAlways},
                 Case{"never", SyncTransitionNever}}) {
    auto [option, err] = GetSyncInstructionTransitionOption(c.text);
    EXPECT_EQ(option, c.option) << c.text;
    EXPECT_FALSE(err) << c.text;
  }
  for (const char* bad : {"Auto", "", "sometimes"}) {
    auto [option, err] = GetSyncInstructionTransitionOption(bad);
    EXPECT_EQ(option, SyncTransitionUnset) << bad;
    EXPECT_EQ(err.Text(), std::string("invalid sync instruction transition option: ") + bad);
  }
}

}  // namespace
}  // namespace velnor::bt
