#include "nativemessaging/base64.h"

#include <array>
#include <cstring>

#include "velnor-core/sprintf.h"

namespace velnor::json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kBad = 0x01000000;

constexpr int SextetOf(unsigned char c) {
  for (int i = 0; i < 64; i++)
    if (static_cast<unsigned char>(kAlphabet[i]) == c) return i;
  return -1;
}

// Four tables, one per position in a group, each giving that character's bits
// already placed in the little-endian word of the group's three output bytes
// (kBad for anything outside the alphabet). One OR of four loads decodes a
// group; one test of the result catches every unusual character.
struct Tables {
  std::array<uint32_t, 256> d0{}, d1{}, d2{}, d3{};
  constexpr Tables() {
    for (int c = 0; c < 256; c++) {
      int v = SextetOf(static_cast<unsigned char>(c));
      if (v < 0) {
        d0[c] = d1[c] = d2[c] = d3[c] = kBad;
        continue;
      }
      uint32_t u = static_cast<uint32_t>(v);
      d0[c] = u << 2;
      d1[c] = (u >> 4) | ((u & 0x0f) << 12);
      d2[c] = ((u >> 2) << 8) | ((u & 0x03) << 22);
      d3[c] = u << 16;
    }
  }
};
constexpr Tables kTables;

Error Illegal(size_t at) { return Error::New(Sprintf("illegal base64 data at input byte %zu", at)); }

bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// The careful path for one group: one that holds line breaks or padding, or
// the last one. Advances `pos`, adds the bytes at `dst + written`, and sets
// `done` at the end of the text or after padding.
Error DecodeGroup(const unsigned char* in, size_t n, size_t& pos, uint8_t* dst, size_t& written, bool& done) {
  int vals[4];
  size_t got = 0;
  size_t group_start = pos;
  bool padded = false;
  while (got < 4) {
    if (pos >= n) {
      if (got == 0) {
        done = true;
        return Error();
      }
      return Illegal(group_start);
    }
    unsigned char c = in[pos];
    if (IsLineBreak(c)) {
      pos++;
      continue;
    }
    if (c == '=') {
      // Padding may stand only in the last one or two places of a group
      // that already has two characters, and only line breaks may follow.
      if (got < 2) return Illegal(pos);
      for (size_t need = 4 - got; need > 0; need--) {
        while (pos < n && IsLineBreak(in[pos])) pos++;
        if (pos >= n) return Illegal(n);
        if (in[pos] != '=') return Illegal(pos);
        pos++;
      }
      while (pos < n && IsLineBreak(in[pos])) pos++;
      if (pos < n) return Illegal(pos);
      padded = true;
      break;
    }
    int v = SextetOf(c);
    if (v < 0) return Illegal(pos);
    vals[got++] = v;
    pos++;
  }
  uint32_t word = 0;
  for (size_t i = 0; i < got; i++) word |= static_cast<uint32_t>(vals[i]) << (18 - 6 * i);
  size_t bytes = got == 4 ? 3 : got - 1;
  for (size_t i = 0; i < bytes; i++) dst[written++] = static_cast<uint8_t>(word >> (16 - 8 * i));
  done = padded;
  return Error();
}

}  // namespace

Error DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  out.resize(n / 4 * 3 + 3);
  uint8_t* dst = out.data();
  size_t pos = 0;
  size_t written = 0;
  // Fast path: whole groups of four alphabet characters, leaving the last
  // group (which may be padded) to the careful path. The 4-byte store writes
  // one byte past the group, which the next group or the slack overwrites.
  for (bool done = false; !done;) {
    while (pos + 8 <= n) {
      uint32_t x = kTables.d0[in[pos]] | kTables.d1[in[pos + 1]] | kTables.d2[in[pos + 2]] | kTables.d3[in[pos + 3]];
      if (x & kBad) break;
      std::memcpy(dst + written, &x, 4);
      pos += 4;
      written += 3;
    }
    if (Error err = DecodeGroup(in, n, pos, dst, written, done)) {
      out.clear();
      return err;
    }
  }
  out.resize(written);
  return Error();
}

Result<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  Error err = DecodeBase64(text, out);
  return {std::move(out), err};
}

void AppendBase64(std::string& out, const uint8_t* data, size_t n) {
  size_t start = out.size();
  out.resize(start + (n + 2) / 3 * 4);
  char* p = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t w = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    p[0] = kAlphabet[w >> 18];
    p[1] = kAlphabet[(w >> 12) & 63];
    p[2] = kAlphabet[(w >> 6) & 63];
    p[3] = kAlphabet[w & 63];
    p += 4;
  }
  if (size_t rest = n - i; rest > 0) {
    uint32_t w = uint32_t{data[i]} << 16;
    if (rest == 2) w |= uint32_t{data[i + 1]} << 8;
    p[0] = kAlphabet[w >> 18];
    p[1] = kAlphabet[(w >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    p[3] = '=';
  }
}

std::string EncodeBase64(const uint8_t* data, size_t n) {
  std::string out;
  AppendBase64(out, data, n);
  return out;
}

}  // namespace velnor::json
