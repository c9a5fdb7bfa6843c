/*
 * Pins down the three orders a UUID takes (text, words and bytes) and which texts the parser
 * accepts. Most cases start from ParseUUID and check the result through String, the words or the
 * short-form queries, so a parser error can fail several tests at once.
 */
#include "bluetooth/uuid.h"

#include <gtest/gtest.h>

#include "bluetooth/errors.h"

namespace velnor::bluetooth {
namespace {

// The last text has leading, doubled and trailing dashes, which count for nothing: only the 32
// digits matter.
TEST(ParseUUIDTest, CaseAndDashesDoNotMatter) {
  for (const char* text :
       {"0000FFF0-0000-1000-8000-00805F9B34FB", "0000fff0-0000-1000-8000-00805f9b34fb",
        "0000fff000001000800000805f9b34fb", "-0000fff0--0000-1000-8000-00805f9b34fb-"}) {
    auto [u, err] = ParseUUID(text);
    // ASSERT, as the UUID means nothing after an error; it ends the whole test, not just this
    // round of the loop.
    ASSERT_FALSE(err) << text;
    EXPECT_EQ(u, New16BitUUID(0xFFF0)) << text;
    EXPECT_EQ(u.String(), "0000fff0-0000-1000-8000-00805f9b34fb") << text;
  }
}

// Short forms are not expanded onto the base UUID, and a space, unlike a dash, is not skipped.
TEST(ParseUUIDTest, RejectedForms) {
  for (const char* text : {"{0000fff0-0000-1000-8000-00805f9b34fb}",
                           "0000fff0-0000-1000-8000-00805f9b34f",    // 31 digits
                           "0000fff0-0000-1000-8000-00805f9b34fb0",  // 33 digits
                           "fff0", "0000fff0", "", "0000fff0-0000-1000-8000-00805f9b34fg",
                           "0000fff0 0000 1000 8000 00805f9b34fb"}) {
    auto [u, err] = ParseUUID(text);
    EXPECT_EQ(err, ErrParseUUID) << text;
  }
}

TEST(UUIDTest, WordsFollowTextOrder) {
  auto [u, err] = ParseUUID("01234567-89ab-cdef-0123-456789abcdef");
  ASSERT_FALSE(err);
  EXPECT_EQ(u.words[3], 0x01234567u);
  EXPECT_EQ(u.words[2], 0x89abcdefu);
  EXPECT_EQ(u.words[1], 0x01234567u);
  EXPECT_EQ(u.words[0], 0x89abcdefu);
  EXPECT_EQ(u.String(), "01234567-89ab-cdef-0123-456789abcdef");
}

TEST(UUIDTest, BytesAreLeastSignificantFirst) {
  // 0x180D sits in word 3, so its bytes 0x0D, 0x18 come at index 12 and 13.
  const std::array<uint8_t, 16> expected = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                            0x00, 0x10, 0x00, 0x00, 0x0D, 0x18, 0x00, 0x00};
  EXPECT_EQ(New16BitUUID(0x180D).Bytes(), expected);
}

TEST(UUIDTest, NewUUIDTakesTextOrderAndReversesBytes) {
  const std::array<uint8_t, 16> text_order = {0x6e, 0x40, 0x00, 0x01, 0xb5, 0xa3, 0xf3, 0x93,
                                              0xe0, 0xa9, 0xe5, 0x0e, 0x24, 0xdc, 0xca, 0x9e};
  UUID u = NewUUID(text_order);
  EXPECT_EQ(u.String(), "6e400001-b5a3-f393-e0a9-e50e24dcca9e");
  auto bytes = u.Bytes();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], text_order[15 - i]) << i;
}

TEST(UUIDTest, ShortForms) {
  struct Case {
    const char* text;
    bool is32;
    bool is16;
    uint16_t low16;
  };
  // 0x00010000 is the first value too large for 16 bits. The text ending in "fc" differs from the
  // base in word 0 alone, yet Get16Bit still gives 0x180D, so its result says nothing about
  // Is16Bit.
  for (const Case& c : {
           Case{"0000180d-0000-1000-8000-00805f9b34fb", true, true, 0x180D},
           Case{"0000ffff-0000-1000-8000-00805f9b34fb", true, true, 0xFFFF},
           Case{"00010000-0000-1000-8000-00805f9b34fb", true, false, 0x0000},
           Case{"1234abcd-0000-1000-8000-00805f9b34fb", true, false, 0xABCD},
           Case{"0000180d-0000-1000-8000-00805f9b34fc", false, false, 0x180D},
           Case{"6e400001-b5a3-f393-e0a9-e50e24dcca9e", false, false, 0x0001},
       }) {
    auto [u, err] = ParseUUID(c.text);
    ASSERT_FALSE(err) << c.text;
    EXPECT_EQ(u.Is32Bit(), c.is32) << c.text;
    EXPECT_EQ(u.Is16Bit(), c.is16) << c.text;
    EXPECT_EQ(u.Get16Bit(), c.low16) << c.text;
  }
}

TEST(UUIDTest, Replace16BitComponentKeepsUpperBitsAndOtherWords) {
  auto [u, err] = ParseUUID("1234abcd-0000-1000-8000-00805f9b34fb");
  ASSERT_FALSE(err);
  UUID r = u.Replace16BitComponent(0x0001);
  EXPECT_EQ(r.String(), "12340001-0000-1000-8000-00805f9b34fb");
  // Word 3 is now 0x12340001, above 0xFFFF because the upper half stayed.
  EXPECT_FALSE(r.Is16Bit());
  // With the upper half zero, replacing gives the same UUID as building it anew.
  EXPECT_EQ(New16BitUUID(0x180D).Replace16BitComponent(0x2A37), New16BitUUID(0x2A37));
}

}  // namespace
}  // namespace velnor::bluetooth
