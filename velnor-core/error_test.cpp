#include "velnor-core/error.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

const Error kLoad = Error::New("failed to load");
const Error kOpen = Error::Join({kLoad, Error::New("failed to open")});

TEST(Error, NoErrorIsFalseAndEmpty) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.Text(), "");
  EXPECT_FALSE(none.Is(kLoad));
}

TEST(Error, FixedValuesCompareByIdentityNotText) {
  Error copy = kLoad;
  EXPECT_TRUE(copy == kLoad);
  EXPECT_TRUE(copy.Is(kLoad));
  Error same_text = Error::New("failed to load");
  EXPECT_FALSE(same_text == kLoad);
  EXPECT_FALSE(same_text.Is(kLoad));
}

TEST(Error, WrapFormatsCauseAndKeepsIt) {
  Error cause = Error::New("device with the given address was not found");
  Error e = Error::Wrap("error connecting to device: %w", cause);
  EXPECT_EQ(e.Text(), "error connecting to device: device with the given address was not found");
  EXPECT_TRUE(e.Is(cause));
  EXPECT_TRUE(e.Cause() == cause);
  EXPECT_EQ(Error::Wrap("no placeholder", cause).Text(), "no placeholder");
}

TEST(Error, JoinTextIsMembersOneALineAndCountsAsEach) {
  EXPECT_EQ(kOpen.Text(), "failed to load\nfailed to open");
  EXPECT_TRUE(kOpen.Is(kLoad));
  Error outer = Error::Join({kOpen, Error::New("unexpected end of JSON input")});
  EXPECT_EQ(outer.Text(), "failed to load\nfailed to open\nunexpected end of JSON input");
  EXPECT_TRUE(outer.Is(kOpen));
  EXPECT_TRUE(outer.Is(kLoad));
  EXPECT_EQ(outer.Members().size(), 2u);
}

TEST(Error, JoinDropsNoErrors) {
  EXPECT_FALSE(Error::Join({Error(), Error()}));
  Error one = Error::Join({Error(), kLoad});
  EXPECT_EQ(one.Text(), "failed to load");
  EXPECT_TRUE(one.Is(kLoad));
}

}  // namespace
}  // namespace velnor
