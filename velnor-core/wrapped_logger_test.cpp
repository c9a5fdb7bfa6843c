/*
 * Runs the wrapper over a recording logger and compares what arrives there: prefixed lines, lines
 * under an enforced level, and the fatal text.
 */
#include "velnor-core/wrapped_logger.h"

#include <gtest/gtest.h>

#include "velnor-core/testing/recording_logger.h"

namespace velnor {
namespace {

TEST(WrappedLogger, PassesPrefixedTextsAndAnswersWithItsOwnSwitches) {
  testing::RecordingLogger base;
  // The base says yes to both questions, so the false debug answer further down can only come from
  // the wrapper's own switch.
  base.debug = true;
  base.trace = true;
  auto w = WrapLogger(&base, false, true);
  w->LogString("before a name");
  w->SetName("TargetGroup/0x1f");
  w->LogString("Stats: Total=0");
  EXPECT_EQ(base.Lines(), (std::vector<std::string>{"before a name", "[TargetGroup/0x1f] Stats: Total=0"}));
  // Its own answers, not the wrapped logger's, and trace is not combined with debug.
  EXPECT_FALSE(w->ShouldLogDebug());
  EXPECT_TRUE(w->ShouldLogTrace());
}

TEST(WrappedLogger, EnforcedLevelPassesTextsOnlyWhileDebugIsOn) {
  testing::RecordingLogger base;
  auto quiet = WrapLogger(&base, false, false);
  quiet->SetEnforceLevel(true);
  quiet->LogString("dropped");
  auto loud = WrapLogger(&base, true, false);
  loud->SetEnforceLevel(true);
  loud->SetName("x");
  loud->LogString("kept");
  // Both wrappers share one base and both enforce the level, so the debug switch alone decides:
  // the quiet one returns before its text gets this far.
  EXPECT_EQ(base.Lines(), std::vector<std::string>{"[x] kept"});
}

TEST(WrappedLogger, FatalExitCarriesThePrefix) {
  testing::RecordingLogger base;
  WrappedLogger w(&base, false, false);
  w.SetName("n");
  w.ExitWithError("boom");
  EXPECT_EQ(base.Fatal(), std::vector<std::string>{"[n] boom"});
  WrappedLogger none(nullptr, false, false);
  none.LogString("nowhere");  // no wrapped logger: nothing happens
}

}  // namespace
}  // namespace velnor
