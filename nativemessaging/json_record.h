#pragma once

// JSON records: each record declares its fields once, in order,
//
//   struct KeepAliveMessage {
//     int64_t Ping = 1;
//     static constexpr auto kJsonFields = std::make_tuple(
//         velnor::json::Field("ping", &KeepAliveMessage::Ping));
//   };
//
// and Decode / Encode walk that declaration.
//
// Decoding: keys are matched exactly, else without regard to (ASCII) case;
// unknown keys are ignored; null leaves a field as it was; a Bytes field takes
// an array of numbers 0-255 or standard padded base64 text; a value of the
// wrong kind (or out of the member's range) fails the whole decode.
//
// Encoding: compact, no trailing line break, fields in declaration order, map
// keys sorted by bytes, "<" ">" "&" written as \u003c \u003e \u0026, numbers
// in the shortest form that reads back; a non-finite number is an error.
//
// Member types: bool, integers, enums (as their integer), float/double,
// std::string, Bytes, std::vector<T>, std::map / std::unordered_map with text
// or integer keys, std::optional<T> (null when empty), nested records, and
// nlohmann::json for values of any shape.

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "nativemessaging/base64.h"
#include "velnor-core/error.h"

namespace velnor::json {

// A byte list: base64 text when encoded.
using Bytes = std::vector<uint8_t>;

template <class C, class M>
struct FieldDef {
  std::string_view key;
  M C::*member;
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view key, M C::*member) {
  return {key, member};
}

template <class T>
concept Record = requires { T::kJsonFields; };

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kDependentFalse = false;

// ---- encoding ----

void AppendString(std::string& out, std::string_view s);
Error AppendDouble(std::string& out, double v);
Error AppendFloat(std::string& out, float v);
void AppendInt(std::string& out, int64_t v);
void AppendUint(std::string& out, uint64_t v);
Error AppendAny(std::string& out, const nlohmann::json& v);

template <class K>
std::string KeyText(const K& k) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return std::string(std::string_view(k));
  } else if constexpr (std::is_integral_v<K>) {
    return std::to_string(k);
  } else {
    static_assert(kDependentFalse<K>, "JSON object keys must be text or integers");
  }
}

template <class T>
Error EncodeValue(std::string& out, const T& v);

template <class T>
Error EncodeRecord(std::string& out, const T& rec) {
  out += '{';
  Error err;
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (err) return;
          if (!first) out += ',';
          first = false;
          AppendString(out, field.key);
          out += ':';
          err = EncodeValue(out, rec.*(field.member));
        };
        (one(f), ...);
      },
      T::kJsonFields);
  out += '}';
  return err;
}

template <class T>
Error EncodeValue(std::string& out, const T& v) {
  if constexpr (Record<T>) {
    return EncodeRecord(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    return EncodeValue(out, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    AppendInt(out, v);
  } else if constexpr (std::is_integral_v<T>) {
    AppendUint(out, v);
  } else if constexpr (std::is_same_v<T, float>) {
    return AppendFloat(out, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return AppendDouble(out, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return AppendAny(out, v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    AppendString(out, std::string_view(v));
  } else if constexpr (std::is_same_v<T, Bytes>) {
    out += '"';
    AppendBase64(out, v.data(), v.size());
    out += '"';
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      if (Error err = EncodeValue(out, e)) return err;
    }
    out += ']';
  } else if constexpr (IsMap<T>::value) {
    std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
    entries.reserve(v.size());
    for (const auto& [k, val] : v) entries.emplace_back(KeyText(k), &val);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (const auto& [k, val] : entries) {
      if (!first) out += ',';
      first = false;
      AppendString(out, k);
      out += ':';
      if (Error err = EncodeValue(out, *val)) return err;
    }
    out += '}';
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      out += "null";
      return Error();
    }
    return EncodeValue(out, *v);
  } else {
    static_assert(kDependentFalse<T>, "type has no JSON encoding");
  }
  return Error();
}

// ---- decoding ----

Error ReaderError(simdjson::error_code code, std::string_view key);
Error RangeError(std::string_view what, std::string_view key);
bool KeyEqualFold(std::string_view a, std::string_view b);
// The text between the quotes of a string token (which may carry trailing
// white space).
std::string_view StringTokenContent(std::string_view token);
Error Base64Field(std::string_view text, Bytes& out, std::string_view key);
// Reads the JSON text of an array of integers 0 to 255 (white space allowed).
// The text must lie in a parser-padded buffer: up to 3 bytes past its end are
// read.
Error ParseByteArray(std::string_view raw, Bytes& out, std::string_view key);
Error ParseAny(std::string_view raw, nlohmann::json& out, std::string_view key);
// Reads a value through to its end and reports whether it is well formed.
simdjson::error_code CheckSkippedValue(simdjson::ondemand::value v);
// For a document whose first byte past white space is 'n': no error when it
// is "null" with only white space around it (the value stays as it was), else
// the error. None for any other document.
std::optional<Error> NullDocument(std::string_view text);

template <class V, class T>
Error DecodeValue(V& v, T& out, std::string_view key);

template <class T>
Error DecodeRecord(simdjson::ondemand::object obj, T& rec) {
  constexpr size_t kCount = std::tuple_size_v<std::remove_const_t<decltype(T::kJsonFields)>>;
  for (auto field_result : obj) {
    simdjson::ondemand::field field;
    if (auto e = std::move(field_result).get(field)) return ReaderError(e, "");
    std::string_view name;
    if (auto e = field.unescaped_key().get(name)) return ReaderError(e, "");
    size_t index = kCount;
    size_t fold = kCount;
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          auto look = [&](const auto& d) {
            if (index == kCount && d.key == name) index = i;
            if (fold == kCount && KeyEqualFold(d.key, name)) fold = i;
            i++;
          };
          (look(f), ...);
        },
        T::kJsonFields);
    if (index == kCount) index = fold;
    if (index == kCount) {
      // The reader would skip the value unread; a fault in it must still
      // fail the body.
      if (auto e = CheckSkippedValue(field.value())) return ReaderError(e, name);
      continue;
    }
    simdjson::ondemand::value value = field.value();
    Error err;
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          auto one = [&](const auto& d) {
            if (i++ == index) err = DecodeValue(value, rec.*(d.member), d.key);
          };
          (one(f), ...);
        },
        T::kJsonFields);
    if (err) return err;
  }
  return Error();
}

template <class V, class T>
Error DecodeValue(V& v, T& out, std::string_view key) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return ReaderError(e, key);
  if (is_null) return Error();

  if constexpr (Record<T>) {
    simdjson::ondemand::object obj;
    if (auto e = v.get_object().get(obj)) return ReaderError(e, key);
    return DecodeRecord(obj, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (auto e = v.get_bool().get(out)) return ReaderError(e, key);
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> u{};
    if (Error err = DecodeValue(v, u, key)) return err;
    out = static_cast<T>(u);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    int64_t n = 0;
    if (auto e = v.get_int64().get(n)) return ReaderError(e, key);
    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
      return RangeError(std::to_string(n), key);
    out = static_cast<T>(n);
  } else if constexpr (std::is_integral_v<T>) {
    uint64_t n = 0;
    if (auto e = v.get_uint64().get(n)) return ReaderError(e, key);
    if (n > std::numeric_limits<T>::max()) return RangeError(std::to_string(n), key);
    out = static_cast<T>(n);
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (auto e = v.get_double().get(d)) return ReaderError(e, key);
    if (std::is_same_v<T, float> && (d > std::numeric_limits<float>::max() || d < -std::numeric_limits<float>::max()))
      return RangeError(std::to_string(d), key);
    out = static_cast<T>(d);
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (auto e = v.get_string().get(s)) return ReaderError(e, key);
    out.assign(s);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    simdjson::ondemand::json_type type;
    if (auto e = v.type().get(type)) return ReaderError(e, key);
    std::string_view raw;
    simdjson::error_code e = simdjson::SUCCESS;
    if (type == simdjson::ondemand::json_type::object) {
      simdjson::ondemand::object o;
      e = v.get_object().get(o);
      if (!e) e = o.raw_json().get(raw);
    } else if (type == simdjson::ondemand::json_type::array) {
      simdjson::ondemand::array a;
      e = v.get_array().get(a);
      if (!e) e = a.raw_json().get(raw);
    } else {
      raw = v.raw_json_token();
      // Read the scalar through, so that the reader moves past it as the
      // value it is (a value left unread is skipped by brackets alone).
      if (type == simdjson::ondemand::json_type::string) {
        simdjson::ondemand::raw_json_string consumed;
        e = v.get_raw_json_string().get(consumed);
      } else if (type == simdjson::ondemand::json_type::number) {
        double consumed;
        e = v.get_double().get(consumed);
      } else if (type == simdjson::ondemand::json_type::boolean) {
        bool consumed;
        e = v.get_bool().get(consumed);
      } else {
        e = simdjson::N_ATOM_ERROR;  // "n..." that is not null
      }
    }
    if (e) return ReaderError(e, key);
    return ParseAny(raw, out, key);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    simdjson::ondemand::json_type type;
    if (auto e = v.type().get(type)) return ReaderError(e, key);
    if (type == simdjson::ondemand::json_type::string) {
      // Megabytes of base64 arrive here: decode them straight from the
      // document unless the text holds escapes that need undoing first.
      std::string_view raw = StringTokenContent(v.raw_json_token());
      if (raw.find('\\') == std::string_view::npos) {
        simdjson::ondemand::raw_json_string consumed;
        if (auto e = v.get_raw_json_string().get(consumed)) return ReaderError(e, key);
      } else if (auto e = v.get_string().get(raw)) {
        return ReaderError(e, key);
      }
      return Base64Field(raw, out, key);
    }
    // Millions of small numbers: take the array's text in one piece and
    // read it with a loop made for numbers 0 to 255.
    simdjson::ondemand::array arr;
    if (auto e = v.get_array().get(arr)) return ReaderError(e, key);
    std::string_view raw;
    if (auto e = arr.raw_json().get(raw)) return ReaderError(e, key);
    return ParseByteArray(raw, out, key);
  } else if constexpr (IsVector<T>::value) {
    simdjson::ondemand::array arr;
    if (auto e = v.get_array().get(arr)) return ReaderError(e, key);
    out.clear();
    for (auto element_result : arr) {
      simdjson::ondemand::value element;
      if (auto e = std::move(element_result).get(element)) return ReaderError(e, key);
      typename T::value_type item{};
      if (Error err = DecodeValue(element, item, key)) return err;
      out.push_back(std::move(item));
    }
  } else if constexpr (IsMap<T>::value) {
    using K = typename T::key_type;
    simdjson::ondemand::object obj;
    if (auto e = v.get_object().get(obj)) return ReaderError(e, key);
    for (auto field_result : obj) {
      simdjson::ondemand::field field;
      if (auto e = std::move(field_result).get(field)) return ReaderError(e, key);
      std::string_view name;
      if (auto e = field.unescaped_key().get(name)) return ReaderError(e, key);
      K k{};
      if constexpr (std::is_same_v<K, std::string>) {
        k.assign(name);
      } else if constexpr (std::is_integral_v<K>) {
        std::string copy(name);
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(copy.c_str(), &end, 10);
        if (copy.empty() || *end != '\0' || errno != 0 || n < std::numeric_limits<K>::min() ||
            n > static_cast<long long>(std::numeric_limits<K>::max()))
          return RangeError(copy, key);
        k = static_cast<K>(n);
      } else {
        static_assert(kDependentFalse<K>, "JSON object keys must be text or integers");
      }
      simdjson::ondemand::value value = field.value();
      typename T::mapped_type item{};
      if (Error err = DecodeValue(value, item, key)) return err;
      out[std::move(k)] = std::move(item);
    }
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type item = out ? *out : typename T::value_type{};
    if (Error err = DecodeValue(v, item, key)) return err;
    out = std::move(item);
  } else {
    static_assert(kDependentFalse<T>, "type has no JSON decoding");
  }
  return Error();
}

// The parser of the calling thread; its buffers stay for the next frame.
simdjson::ondemand::parser& ThreadParser();

Error TrailingContent();

}  // namespace detail

// Decodes JSON text whose buffer has at least simdjson::SIMDJSON_PADDING
// readable bytes past its end (the frame reader's buffers do), without a copy.
template <class T>
Error DecodePadded(simdjson::padded_string_view body, T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return detail::ParseAny(std::string_view(body.data(), body.size()), value, "");
  }
  // The installed reader's own null test of a document reads one byte too
  // far (taking "nullx " for null and refusing "null\n").
  if (auto null_document = detail::NullDocument(std::string_view(body.data(), body.size()))) return *null_document;
  simdjson::ondemand::document doc;
  if (auto e = detail::ThreadParser().iterate(body).get(doc)) return detail::ReaderError(e, "");
  if (Error err = detail::DecodeValue(doc, value, "")) return err;
  // Anything left after the value (a second value, a stray bracket) fails.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return detail::TrailingContent();
  return Error();
}

// Decodes one JSON text into the value (a record or any member type).
template <class T>
Error Decode(std::string_view body, T& value) {
  simdjson::padded_string padded(body);
  return DecodePadded(simdjson::padded_string_view(padded), value);
}

// Encodes the value (a record or any member type) as compact JSON.
template <class T>
Result<std::string> Encode(const T& value) {
  std::string out;
  if (Error err = detail::EncodeValue(out, value)) return {std::string(), err};
  return {std::move(out), Error()};
}

}  // namespace velnor::json
