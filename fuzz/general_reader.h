#pragma once

// What the differential fuzz targets share: the general JSON reader's verdict,
// the report of a disagreement, and the record of one byte-list field.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nativemessaging/json_record.h"

namespace velnor::fuzz {

// Whether the general reader takes the text as one JSON document. It takes a
// zero byte for the end of its input; JSON text never holds one.
inline bool ValidJson(std::string_view text) {
  return text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
}

// Prints the disagreement and the text, and stops the run as a crash.
[[noreturn]] inline void Mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// A byte-list field under the key "d", as a frame carries pixels.
struct BytesField {
  json::Bytes Data;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("d", &BytesField::Data));
};

}  // namespace velnor::fuzz
