/*
 * Checks the address parser and formatter against fixed samples, including a round trip, and the
 * way Set treats text that does not parse.
 */
#include "bluetooth/address.h"

#include <gtest/gtest.h>

#include "bluetooth/errors.h"

namespace velnor::bluetooth {
namespace {

// The bytes of 01:23:45:67:89:AB in storage order, last pair first.
const std::array<uint8_t, 6> kSample = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};

TEST(ParseMACTest, AcceptedForms) {
  for (const char* text : {"01:23:45:67:89:AB", "0123456789AB", ":01:23:45:67:89:AB",
                           "01::23:45:67:89:AB:", "0123:4567:89AB"}) {
    auto [mac, err] = ParseMAC(text);
    EXPECT_FALSE(err) << text;
    EXPECT_EQ(mac.bytes, kSample) << text;
  }
}

TEST(ParseMACTest, RejectedForms) {
  // Covers lower case, a foreign separator, 11, 13 and 14 digits, no digits at all, a leading
  // space and a letter beyond F.
  for (const char* text : {"01:23:45:67:89:ab", "01-23-45-67-89-AB", "01:23:45:67:89:A",
                           "01:23:45:67:89:AB:C", "01:23:45:67:89:ABCD", "", ":::", " 0123456789AB",
                           "01:23:45:67:89:AG"}) {
    auto [mac, err] = ParseMAC(text);
    EXPECT_EQ(err, ErrParseMAC) << text;
  }
}

TEST(MACTest, TextIsUpperCaseMostSignificantFirstAndRoundTrips) {
  MAC mac{kSample};
  EXPECT_EQ(mac.String(), "01:23:45:67:89:AB");
  // Bytes with a zero nibble show that both digits are written: 0x0A gives 0A and 0x00 gives 00.
  MAC other{{0x00, 0xFF, 0x0A, 0xB0, 0xC1, 0xDE}};
  EXPECT_EQ(other.String(), "DE:C1:B0:0A:FF:00");
  auto [back, err] = ParseMAC(other.String());
  ASSERT_FALSE(err);
  EXPECT_EQ(back, other);
}

TEST(MACAddressTest, SetKeepsRandomFlagAndIgnoresBadText) {
  Address a;
  a.SetRandom(true);
  a.Set("01:23:45:67:89:AB");
  EXPECT_EQ(a.bytes, kSample);
  EXPECT_TRUE(a.IsRandom());

  a.Set("01:23:45:67:89:ab");
  EXPECT_EQ(a.bytes, kSample);
  EXPECT_TRUE(a.IsRandom());
  EXPECT_EQ(a.String(), "01:23:45:67:89:AB");
}

}  // namespace
}  // namespace velnor::bluetooth
