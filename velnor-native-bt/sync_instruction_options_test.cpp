/*
 * Holds both option parsers to exact matching: a known text must give its option without an error,
 * and another text must give the zero option and an error that ends with that text unchanged.
 * Among the rejected texts are known words in another case or with a trailing space, so a parser
 * that folded case or trimmed would fail here.
 */
#include "velnor-native-bt/sync_instruction_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
  // "Auto" differs from a known text only in case; for the empty text the message must end right
  // after the colon and space.
  for (const char* bad : {"Auto", "", "sometimes"}) {
    auto [option, err] = GetSyncInstructionTransitionOption(bad);
    EXPECT_EQ(option, SyncTransitionUnset) << bad;
    EXPECT_EQ(err.Text(), std::string("invalid sync instruction transition option: ") + bad);
  }
}

TEST(SyncInstructionWakeupOption, OnlyTheExactTextsAreKnown) {
  const std::vector<std::pair<std::string, SyncInstructionWakeupOption>> known = {{"fast", SyncWakeupFast},
                                                                                   {"steady", SyncWakeupSteady}};
  for (const auto& [text, option] : known) {
    auto [got, err] = GetSyncInstructionWakeupOption(text);
    EXPECT_EQ(got, option) << text;
    EXPECT_FALSE(err) << text;
  }
  // Each literal becomes a std::string here, so the expected message below can be joined with +.
  for (const std::string text : {"Fast", "STEADY", "", "fast "}) {
    auto [got, err] = GetSyncInstructionWakeupOption(text);
    EXPECT_EQ(got, SyncWakeupUnset) << text;
    EXPECT_EQ(err.Text(), "invalid sync instruction wakeup option: " + text);
  }
}

}  // namespace
}  // namespace velnor::bt
