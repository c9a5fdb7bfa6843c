#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nativemessaging/json_record.h"
#include "velnor-core/sprintf.h"

namespace velnor::json::detail {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that cannot be copied as they are: quote, backslash, controls, the
// three HTML-sensitive characters, and everything outside ASCII (checked as
// UTF-8).
struct EscapeTable {
  bool special[256]{};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; c++) special[c] = true;
    for (int c = 0x80; c < 0x100; c++) special[c] = true;
    special[static_cast<int>('"')] = special[static_cast<int>('\\')] = true;
    special[static_cast<int>('<')] = special[static_cast<int>('>')] = special[static_cast<int>('&')] = true;
  }
};
constexpr EscapeTable kEscape;

void AppendUnicodeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 15];
  out += kHex[(cp >> 8) & 15];
  out += kHex[(cp >> 4) & 15];
  out += kHex[cp & 15];
}

// Length of the valid UTF-8 sequence at s (0 when invalid) and its code point.
size_t Utf8Sequence(const unsigned char* s, size_t n, unsigned& cp) {
  unsigned char c = s[0];
  size_t len;
  unsigned min;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2, cp = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3, cp = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; i++) {
    if ((s[i] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

template <class F>
Error AppendFloating(std::string& out, F v) {
  if (!std::isfinite(v)) {
    return Error::New(Sprintf("json: unsupported value: %s", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
  }
  F mag = std::fabs(v);
  bool exponent = mag != 0 && (mag < F(1e-6) || mag >= F(1e21));
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  size_t n = static_cast<size_t>(res.ptr - buf);
  // 1e-07 reads as 1e-7 in the shortest form.
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    n--;
  }
  out.append(buf, n);
  return Error();
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (!kEscape.special[c]) {
      i++;
      continue;
    }
    if (c >= 0x80) {
      unsigned cp = 0;
      size_t len = Utf8Sequence(p + i, n - i, cp);
      if (len > 0 && cp != 0x2028 && cp != 0x2029) {
        i += len;
        continue;
      }
      out.append(s.data() + start, i - start);
      if (len == 0) {
        out += "\\ufffd";  // invalid UTF-8 becomes the replacement character
        i++;
      } else {
        AppendUnicodeEscape(out, cp);  // line and paragraph separators break scripts
        i += len;
      }
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: AppendUnicodeEscape(out, c); break;
    }
    i++;
    start = i;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

Error AppendDouble(std::string& out, double v) { return AppendFloating(out, v); }
Error AppendFloat(std::string& out, float v) { return AppendFloating(out, v); }

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void AppendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

Error AppendAny(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: out += "null"; return Error();
    case T::boolean: out += v.get<bool>() ? "true" : "false"; return Error();
    case T::number_integer: AppendInt(out, v.get<int64_t>()); return Error();
    case T::number_unsigned: AppendUint(out, v.get<uint64_t>()); return Error();
    case T::number_float: return AppendDouble(out, v.get<double>());
    case T::string: AppendString(out, v.get_ref<const std::string&>()); return Error();
    case T::binary: {
      const auto& b = v.get_binary();
      out += '"';
      AppendBase64(out, b.data(), b.size());
      out += '"';
      return Error();
    }
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (Error err = AppendAny(out, e)) return err;
      }
      out += ']';
      return Error();
    }
    case T::object: {
      // The object type keeps its keys in byte order already.
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, k);
        out += ':';
        if (Error err = AppendAny(out, e)) return err;
      }
      out += '}';
      return Error();
    }
    case T::discarded: break;
  }
  return Error::New("json: unsupported value: discarded");
}

namespace {

// "json: field \"<key>\": <text>", the form of every error about one field.
Error FieldError(std::string_view key, std::string_view text) {
  std::string out = "json: field \"";
  out.append(key);
  out += "\": ";
  out.append(text);
  return Error::New(std::move(out));
}

}  // namespace

Error ReaderError(simdjson::error_code code, std::string_view key) {
  if (key.empty()) return Error::New(Sprintf("json: %s", simdjson::error_message(code)));
  return FieldError(key, simdjson::error_message(code));
}

Error RangeError(std::string_view what, std::string_view key) {
  return FieldError(key, "value " + std::string(what) + " out of range");
}

bool KeyEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view StringTokenContent(std::string_view token) {
  size_t close = token.rfind('"');
  if (token.empty() || token[0] != '"' || close == 0 || close == std::string_view::npos) return {};
  return token.substr(1, close - 1);
}

Error Base64Field(std::string_view text, Bytes& out, std::string_view key) {
  if (Error err = DecodeBase64(text, out)) return FieldError(key, err.Text());
  return Error();
}

constexpr ptrdiff_t kBlock = 64;

// The value of a number whose n leading digits are d0, d1, d2 (n from 0 to 4;
// digits past n weigh nothing), and whether it is a byte: one to three digits,
// no leading zero, at most 255. Branch-free but for the answer, so that random
// one- to three-digit numbers do not mispredict.
inline bool ByteFromDigits(unsigned d0, unsigned d1, unsigned d2, unsigned n, unsigned& v) {
  static constexpr unsigned kW0[5] = {0, 1, 10, 100, 0}, kW1[5] = {0, 0, 1, 10, 0}, kW2[5] = {0, 0, 0, 1, 0};
  v = d0 * kW0[n] + d1 * kW1[n] + d2 * kW2[n];
  return !(n == 0 || n == 4 || (n > 1 && d0 == 0) || v > 255);
}

// Compact arrays (digits and commas only, as browsers write them) go 64 bytes
// at a time: one mask gives the commas' places, so the numbers between them
// are read independently instead of each waiting for the length of the one
// before. Starts and ends at the start of a number; stops, leaving the rest to
// the careful loop (which reports any error), at the first block holding
// anything else or a number that is not a byte. `end` is the closing bracket
// and at least a block away when called; up to 2 bytes past a block are read.
static size_t ParseCompactBlocks(const char*& p, const char* end, uint8_t* dst, size_t count) {
#if defined(__SSE2__)
  const __m128i comma_byte = _mm_set1_epi8(',');
  const __m128i below_zero = _mm_set1_epi8('0' - 1);
  const __m128i above_nine = _mm_set1_epi8('9' + 1);
  while (end - p >= kBlock) {
    uint64_t commas = 0, others = 0;
    for (int i = 0; i < 4; i++) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      __m128i comma = _mm_cmpeq_epi8(chunk, comma_byte);
      // Signed compares: bytes from 0x80 up count as below '0'.
      __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, below_zero), _mm_cmplt_epi8(chunk, above_nine));
      commas |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(comma))} << (16 * i);
      others |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(comma, digit)) ^ 0xffff)} << (16 * i);
    }
    if (others) commas &= (others & (0 - others)) - 1;  // only the commas before the first other byte
    if (!commas) return count;
    ptrdiff_t start = 0;
    do {
      ptrdiff_t at = __builtin_ctzll(commas);
      ptrdiff_t len = at - start;
      unsigned n = len < 4 ? static_cast<unsigned>(len) : 4;
      const char* q = p + start;
      unsigned d0 = static_cast<unsigned char>(q[0]) - unsigned{'0'};
      unsigned d1 = static_cast<unsigned char>(q[1]) - unsigned{'0'};
      unsigned d2 = static_cast<unsigned char>(q[2]) - unsigned{'0'};
      unsigned v;
      if (!ByteFromDigits(d0, d1, d2, n, v)) [[unlikely]] {
        p = q;
        return count;
      }
      dst[count++] = static_cast<uint8_t>(v);
      start = at + 1;
      commas &= commas - 1;
    } while (commas);
    p += start;
  }
#else
  (void)p, (void)end, (void)dst;
#endif
  return count;
}

Error ParseByteArray(std::string_view raw, Bytes& out, std::string_view key) {
  auto bad = [&](const char* at) {
    out.clear();
    return FieldError(key, Sprintf("not a byte (a number 0 to 255) at array offset %zu",
                                   static_cast<size_t>(at - raw.data())));
  };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
  if (raw.size() < 2 || raw.front() != '[' || raw.back() != ']') return bad(raw.data());
  const char* p = raw.data() + 1;
  const char* end = raw.data() + raw.size() - 1;  // the closing bracket
  out.resize(raw.size() / 2 + 1);
  uint8_t* dst = out.data();
  size_t count = 0;
  while (p < end && space(*p)) p++;
  if (p == end) {
    out.clear();
    return Error();
  }
  const char* next_block_try = p;
  for (;;) {
    if (p >= next_block_try && end - p >= kBlock) {
      const char* before = p;
      count = ParseCompactBlocks(p, end, dst, count);
      next_block_try = p + kBlock;  // the careful loop first gets past what stopped them
      if (p != before) {
        // They stop right after a comma, which white space may follow.
        while (p < end && space(*p)) p++;
        if (p == end) return bad(p);  // a comma before the bracket
      }
    }
    // Four bytes at once (the document's padding makes them readable): the
    // count of leading digits picks the value without a branch per digit,
    // which keeps random one- to three-digit numbers from mispredicting.
    unsigned d0 = static_cast<unsigned char>(p[0]) - unsigned{'0'};
    unsigned d1 = static_cast<unsigned char>(p[1]) - unsigned{'0'};
    unsigned d2 = static_cast<unsigned char>(p[2]) - unsigned{'0'};
    unsigned d3 = static_cast<unsigned char>(p[3]) - unsigned{'0'};
    unsigned digits = unsigned{d0 <= 9} | unsigned{d1 <= 9} << 1 | unsigned{d2 <= 9} << 2 | unsigned{d3 <= 9} << 3;
    unsigned n = static_cast<unsigned>(__builtin_ctz(~digits));
    unsigned v;
    if (!ByteFromDigits(d0, d1, d2, n, v)) [[unlikely]] {
      if (n == 0 || (n > 1 && d0 == 0)) return bad(p);
      out.clear();
      size_t len = n;
      while (static_cast<unsigned>(p[len] - '0') <= 9) len++;
      return RangeError(std::string(p, len), key);
    }
    dst[count++] = static_cast<uint8_t>(v);
    p += n;
    if (*p == ',' && p[1] != ']' && !space(p[1])) [[likely]] {
      p++;
      continue;
    }
    while (p < end && space(*p)) p++;
    if (p == end) break;
    if (*p != ',') return bad(p);
    p++;
    while (p < end && space(*p)) p++;
    if (p == end) return bad(p);  // a comma before the bracket
  }
  out.resize(count);
  return Error();
}

Error ParseAny(std::string_view raw, nlohmann::json& out, std::string_view key) {
  auto parsed = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return FieldError(key, "invalid JSON value");
  out = std::move(parsed);
  return Error();
}

namespace {

// Deeper values are refused rather than walked: the walk recurses.
constexpr int kMaxSkippedDepth = 1024;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, white space after it allowed.
bool IsJsonNumber(std::string_view t) {
  while (!t.empty() && IsJsonSpace(t.back())) t.remove_suffix(1);
  size_t i = 0;
  const size_t n = t.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') i++;
    return i > from;
  };
  if (i < n && t[i] == '-') i++;
  if (i < n && t[i] == '0') {
    i++;
  } else if (!digits()) {
    return false;
  }
  if (i < n && t[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < n && (t[i] == '+' || t[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == n;
}

simdjson::error_code CheckSkipped(simdjson::ondemand::value v, int depth) {
  using simdjson::SUCCESS;
  using Type = simdjson::ondemand::json_type;
  if (depth > kMaxSkippedDepth) return simdjson::DEPTH_ERROR;
  Type type;
  if (auto e = v.type().get(type)) return e;
  switch (type) {
    case Type::object: {
      simdjson::ondemand::object obj;
      if (auto e = v.get_object().get(obj)) return e;
      for (auto field_result : obj) {
        simdjson::ondemand::field field;
        if (auto e = std::move(field_result).get(field)) return e;
        std::string_view name;
        if (auto e = field.unescaped_key().get(name)) return e;
        if (auto e = CheckSkipped(field.value(), depth + 1)) return e;
      }
      return SUCCESS;
    }
    case Type::array: {
      simdjson::ondemand::array arr;
      if (auto e = v.get_array().get(arr)) return e;
      for (auto element_result : arr) {
        simdjson::ondemand::value element;
        if (auto e = std::move(element_result).get(element)) return e;
        if (auto e = CheckSkipped(element, depth + 1)) return e;
      }
      return SUCCESS;
    }
    case Type::string: {
      std::string_view s;
      return v.get_string().get(s);
    }
    case Type::number: {
      // Integers too large for 64 bits are valid JSON and read as doubles;
      // numbers beyond a double's range are refused, as a general reader does.
      std::string_view token = v.raw_json_token();
      if (!IsJsonNumber(token)) return simdjson::NUMBER_ERROR;
      double d;
      if (!v.get_double().get(d)) return SUCCESS;
      // The fast reader also refuses exponents written with many digits
      // ("2000e0000000000000000000001"); the number's value decides instead.
      return std::isfinite(std::strtod(std::string(token).c_str(), nullptr)) ? SUCCESS : simdjson::NUMBER_ERROR;
    }
    case Type::boolean: {
      bool b;
      return v.get_bool().get(b);
    }
    case Type::null: {
      bool is_null = false;
      if (auto e = v.is_null().get(is_null)) return e;
      return is_null ? SUCCESS : simdjson::N_ATOM_ERROR;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

}  // namespace

simdjson::error_code CheckSkippedValue(simdjson::ondemand::value v) { return CheckSkipped(v, 0); }

std::optional<Error> NullDocument(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsJsonSpace(text[first])) first++;
  if (first == text.size() || text[first] != 'n') return std::nullopt;
  size_t end = text.size();
  while (end > first && IsJsonSpace(text[end - 1])) end--;
  if (text.substr(first, end - first) == "null") return Error();
  return ReaderError(simdjson::N_ATOM_ERROR, "");
}

simdjson::ondemand::parser& ThreadParser() {
  thread_local simdjson::ondemand::parser parser;
  return parser;
}

Error TrailingContent() { return Error::New("json: invalid character after top-level value"); }

}  // namespace velnor::json::detail
