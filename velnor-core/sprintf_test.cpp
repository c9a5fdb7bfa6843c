#include "velnor-core/sprintf.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(Sprintf, FormatsLikePrintf) {
  EXPECT_EQ(Sprintf("%d drivers available", 72), "72 drivers available");
  EXPECT_EQ(Sprintf("[%s] %s", "rubjoy", "hi"), "[rubjoy] hi");
  EXPECT_EQ(Sprintf("%s", ""), "");
  std::string big(5000, 'x');
  EXPECT_EQ(Sprintf("%s!", big.c_str()).size(), 5001u);
}

TEST(Sprintf, PointerIsLowerHexWithPrefix) {
  EXPECT_EQ(PointerText(reinterpret_cast<const void*>(0xABCDEFull)), "0xabcdef");
}

}  // namespace
}  // namespace velnor
