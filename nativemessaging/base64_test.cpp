/*
 * Checks encoder and decoder against each other on pseudo-random data, then each alone on fixed
 * texts. The round trip would miss a mistake made alike on both sides, which the fixed values
 * catch. The reject cases also hold the decoder to an empty output and a stated byte offset.
 */
#include "nativemessaging/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace velnor::json {
namespace {

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // The fixed seed makes a failure repeat with the same bytes.
  std::mt19937 rng(7);
  // Consecutive lengths cover all three remainders modulo 3, so no padding, one "=" and two "="
  // all occur, in texts both shorter and longer than the fast path's 8-character minimum.
  for (size_t n = 0; n < 300; n++) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::string text = EncodeBase64(data);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    auto [back, err] = DecodeBase64(text);
    ASSERT_FALSE(err) << n << ": " << err.Text();
    ASSERT_EQ(back, data) << n;
  }
}

TEST(Base64, KnownValues) {
  EXPECT_EQ(EncodeBase64(std::string_view("")), "");
  EXPECT_EQ(EncodeBase64(std::string_view("f")), "Zg==");
  EXPECT_EQ(EncodeBase64(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(EncodeBase64(std::string_view("foobar")), "Zm9vYmFy");
  // The bits split into 62, 63 and 60, which are "+", "/" and "8", so this covers the two symbols
  // that the URL alphabet replaces.
  EXPECT_EQ(EncodeBase64(std::vector<uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, DecodeAcceptsAndRejects) {
  struct Case {
    std::string text;
    bool ok;
    std::string want;
  };
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zm9v\r\nYmFy\n", true, "foobar"},                      // line breaks ignored anywhere
      {"Zm9vYmFyZm9vYmFy\nZm9vYmFyZm9vYmFy", true, "foobarfoobarfoobarfoobar"},
      {"Zg=\n=", true, "f"},
      {"Zg", false, ""},         // padding required
      {"Zm8", false, ""},
      {"Zg=", false, ""},
      {"Z===", false, ""},       // too much padding
      {"=Zg=", false, ""},
      {"Zg==Zg==", false, ""},   // nothing after padding
      {"Zm9v YmFy", false, ""},  // blanks are not line breaks
      {"Zm9v\tYmFy", false, ""},
      {"Zm9-YmFy", false, ""},   // URL alphabet is not standard
      {"Zm9_YmFy", false, ""},
      {"Zm9vYmF\xff", false, ""},
      {"Zm9vYmFyZm9vYmFyZm9vYm*y", false, ""},  // bad character deep in the fast path
  };
  for (const auto& c : cases) {
    // Starts with old content, so the checks below show that success replaces it and failure
    // clears it.
    std::vector<uint8_t> out{1, 2, 3};
    Error err = DecodeBase64(c.text, out);
    EXPECT_EQ(!err, c.ok) << c.text << ": " << err.Text();
    if (c.ok) {
      EXPECT_EQ(AsText(out), c.want) << c.text;
    } else {
      EXPECT_TRUE(out.empty()) << c.text;
      EXPECT_NE(err.Text().find("illegal base64 data at input byte"), std::string::npos);
    }
  }
}

TEST(Base64, ReportsTheOffendingByte) {
  // Five whole groups take offsets 0 to 19, so "!" opens the sixth; the offset counts input
  // characters, not decoded bytes.
  auto [out, err] = DecodeBase64("Zm9vYmFyZm9vYmFyZm9v!mFy");
  EXPECT_EQ(err.Text(), "illegal base64 data at input byte 20");
}

}  // namespace
}  // namespace velnor::json
