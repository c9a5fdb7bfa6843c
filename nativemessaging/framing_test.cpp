/*
 * Runs frames through in-memory readers and writers to check framing together with the JSON
 * decoding on top of it. Several tests put a good frame after a bad or earlier one, because what
 * matters is that each read stops exactly at the next header. The writer records its calls one by
 * one, which lets a test see that header and body went out together.
 */
#include "nativemessaging/framing.h"

#include <gtest/gtest.h>

namespace velnor::nativemessaging {
namespace {

// Takes the length apart from the body, so that a header can claim more or less than follows. The
// header is little-endian, so tests that read it in NativeByteOrder expect a little-endian
// machine.
std::string Frame(std::string_view body, uint32_t length) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; i++) f[i] = static_cast<char>(length >> (8 * i));
  return f + std::string(body);
}
std::string Frame(std::string_view body) { return Frame(body, static_cast<uint32_t>(body.size())); }

struct Ping {
  int64_t Ping = 0;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("ping", &Ping::Ping));
};

struct Video {
  std::string SVID;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("SVID", &Video::SVID));
};

// Its key matches nothing in the frame it is decoded from, so the default of 3 must survive.
struct Nothing {
  int64_t Other = 3;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("other", &Nothing::Other));
};

TEST(Framing, ReadsConsecutiveFramesFromPieces) {
  // chunk 2: the header arrives in two pieces, and so does everything else.
  MemoryReader r(Frame("1") + Frame(R"({"ping":1})") + Frame("[]"), 2);
  auto order = NativeByteOrder();
  auto [a, e1] = Read(r, order);
  ASSERT_FALSE(e1);
  EXPECT_EQ(a.body, "1");
  // Even a one-byte body needs the full padding, because the parser reads past the end of the
  // text.
  EXPECT_GE(a.body.capacity(), a.body.size() + simdjson::SIMDJSON_PADDING);
  Ping p;
  ASSERT_FALSE(Decode(r, p, order));
  EXPECT_EQ(p.Ping, 1);
  auto [c, e3] = Read(r, order);
  EXPECT_EQ(c.body, "[]");
  EXPECT_EQ(Read(r, order).second, ErrEOF);
  // The end of input is lasting: asking again gives the same error.
  EXPECT_EQ(Read(r, order).second, ErrEOF);
}

TEST(Framing, EndsAndBadLengths) {
  struct Case {
    std::string input;
    Error want;
    size_t left;  // bytes still unread afterwards
  };
  const Case cases[] = {
      {"", ErrEOF, 0},
      {std::string("\x05\x00", 2), ErrUnexpectedEOF, 0},
      {Frame("ab", 5), ErrUnexpectedEOF, 0},
      {Frame("", 5), ErrEOF, 0},  // header whole, body never begins: the input simply ended
      {Frame("", 0) + "{}", ErrInvalidMessageSize, 2},
  };
  for (const auto& c : cases) {
    MemoryReader r(c.input);
    auto [frame, err] = Read(r, ByteOrder::kLittleEndian);
    EXPECT_EQ(err, c.want) << c.input.size() << " " << err.Text();
    // A zero length must leave the two bytes after the header unread, while the cut frames use up
    // their input.
    EXPECT_EQ(r.Remaining(), c.left);
  }
}

TEST(Framing, OversizeFrameIsRefusedAndSkipped) {
  // One byte over the limit is the smallest length refused.
  const uint32_t big = kMaxMessageSize + 1;
  std::string input = Frame(std::string(big, 'x'), big) + Frame(R"({"ping":1})");
  MemoryReader r(std::move(input));
  auto [frame, err] = Read(r, ByteOrder::kLittleEndian);
  // The error wraps ErrInvalidMessageSize with the two sizes added, so it is matched with Is
  // rather than compared as equal.
  EXPECT_TRUE(err.Is(ErrInvalidMessageSize)) << err.Text();
  EXPECT_EQ(err.Text().rfind("Invalid message size", 0), 0u);
  Ping p;
  // This succeeds only if exactly the refused body was skipped; one byte off and the next header
  // would be misread.
  ASSERT_FALSE(Decode(r, p, ByteOrder::kLittleEndian));
  EXPECT_EQ(p.Ping, 1);

  // The header claims nearly 4 GiB and five bytes follow, so the skip runs out of input and that
  // error takes the place of the size error.
  MemoryReader cut(Frame("short", 0xffffffffu));
  EXPECT_EQ(Read(cut, ByteOrder::kLittleEndian).second, ErrUnexpectedEOF);
}

TEST(Framing, DecodeErrorsCarryTheBody) {
  MemoryReader r(Frame("xyz") + Frame(R"({"SVID":3})"));
  Ping p;
  Error err = Decode(r, p, NativeByteOrder());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("json: ", 0), 0u);
  EXPECT_EQ(err.Text().substr(err.Text().size() - 3), "xyz");
  Video v;
  // The failed body was read whole before it was parsed, so the reader already stands at the
  // second frame.
  err = Decode(r, v, NativeByteOrder());
  ASSERT_TRUE(err);
  // The body {"SVID":3} is 10 characters long and must end the error text unchanged.
  EXPECT_EQ(err.Text().substr(err.Text().size() - 10), R"({"SVID":3})");
}

TEST(Framing, DecodeMatchesKeysAndIgnoresOthers) {
  MemoryReader r(Frame(R"({"svid":"abc"})") + Frame(R"({"ping":1})"));
  // The key "svid" differs from the field's "SVID" only in case and still matches.
  Video v;
  ASSERT_FALSE(Decode(r, v, NativeByteOrder()));
  EXPECT_EQ(v.SVID, "abc");
  Nothing n;
  ASSERT_FALSE(Decode(r, n, NativeByteOrder()));
  EXPECT_EQ(n.Other, 3);
}

TEST(Framing, EncodeWritesOneCallOfHeaderAndBody) {
  MemoryWriter w;
  auto [n, err] = Encode(w, Ping{1}, NativeByteOrder());
  ASSERT_FALSE(err);
  // The count covers the 4-byte header as well as the 10 bytes of JSON.
  EXPECT_EQ(n, 14u);
  ASSERT_EQ(w.Calls().size(), 1u);
  EXPECT_EQ(w.Calls()[0], std::string("\x0a\x00\x00\x00{\"ping\":1}", 14));

  // 1.0 / 0.0 is infinity, which JSON cannot express, so encoding fails before the writer is
  // reached.
  auto [m, err2] = Encode(w, std::vector<double>{1.0 / 0.0}, NativeByteOrder());
  EXPECT_TRUE(err2);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(w.Calls().size(), 1u);  // nothing written for a failed encoding
}

TEST(Framing, ByteOrdersAndReaderContent) {
  MemoryWriter w;
  MemoryReader content("[1]");
  ASSERT_FALSE(Write(w, content, ByteOrder::kBigEndian).second);
  // Big-endian puts the 3 in the last header byte.
  EXPECT_EQ(w.Calls()[0], std::string("\x00\x00\x00\x03[1]", 7));
  MemoryReader back(w.Data());
  auto [frame, err] = Read(back, ByteOrder::kBigEndian);
  ASSERT_FALSE(err);
  EXPECT_EQ(frame.body, "[1]");
}

TEST(Framing, EncoderAndDecoderObjects) {
  MemoryWriter w;
  JSONEncoder enc = NewNativeJSONEncoder(w);
  ASSERT_FALSE(enc.Encode(Video{"s<1>"}));
  ASSERT_FALSE(enc.WriteJSON(R"({"ping":1})"));
  MemoryReader r(w.Data());
  JSONDecoder dec = NewNativeJSONDecoder(r);
  Video v;
  ASSERT_FALSE(dec.Decode(v));
  EXPECT_EQ(v.SVID, "s<1>");
  Ping p;
  ASSERT_FALSE(dec.Decode(p));
  EXPECT_EQ(p.Ping, 1);
  // A read error passes through Decode as it is, with no body text added, so callers can compare
  // it with ErrEOF to end their loop.
  EXPECT_EQ(dec.Decode(p), ErrEOF);
}

}  // namespace
}  // namespace velnor::nativemessaging
