// Base64 text as a frame field carries it, compared with a plain decoder of
// the same rules over the text a general JSON reader finds; and every byte
// string survives encoding and decoding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/general_reader.h"
#include "nativemessaging/base64.h"
#include "nativemessaging/json_record.h"

using velnor::fuzz::BytesField;
using velnor::fuzz::Mismatch;
using velnor::fuzz::ValidJson;

namespace {

// Standard padded base64, one character at a time: line breaks ignored,
// groups of four, "=" only to end the last group after two or three
// characters, and the unused low bits of a short group ignored.
std::optional<std::vector<uint8_t>> PlainDecode(std::string_view text) {
  std::string chars;
  for (char c : text)
    if (c != '\r' && c != '\n') chars += c;
  if (chars.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  for (size_t g = 0; g < chars.size(); g += 4) {
    const bool last = g + 4 == chars.size();
    int pad = 0;
    if (last && chars[g + 3] == '=') pad = chars[g + 2] == '=' ? 2 : 1;
    uint32_t bits = 0;
    for (int i = 0; i < 4 - pad; i++) {
      int v = value(chars[g + i]);
      if (v < 0) return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    bits <<= 6 * pad;
    out.push_back(static_cast<uint8_t>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(bits));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The decoder alone.
  auto [bytes, err] = velnor::json::DecodeBase64(input);
  auto plain = PlainDecode(input);
  if (!err != plain.has_value()) Mismatch(err ? "refused valid base64" : "took invalid base64", input);
  if (plain && bytes != *plain) Mismatch("decoded other bytes", input);

  // Encoding round trip.
  std::vector<uint8_t> original(data, data + size);
  auto [back, back_err] = velnor::json::DecodeBase64(velnor::json::EncodeBase64(original));
  if (back_err || back != original) Mismatch("round trip changed the bytes", input);

  // Inside a document, where escapes are undone first.
  const std::string document = "{\"d\":\"" + std::string(input) + "\"}";
  const bool valid = ValidJson(document);
  if (valid && velnor::fuzz::TopLevelMembersNamed(document, "d") != 1) return 0;
  BytesField field;
  const velnor::Error field_err = velnor::json::Decode(document, field);
  const bool taken = !field_err;
  std::optional<std::vector<uint8_t>> expected;
  if (valid) expected = PlainDecode(nlohmann::json::parse(document)["d"].get<std::string>());
  if (taken != expected.has_value()) {
    std::fprintf(stderr, "field error: %s\n", field_err.Text().c_str());
    Mismatch(taken ? "field took what it should refuse" : "field refused base64", document);
  }
  if (taken && field.Data != *expected) Mismatch("field decoded other bytes", document);

  return 0;
}
