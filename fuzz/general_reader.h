#pragma once

// What the differential fuzz targets share: the general JSON reader's verdict,
// the report of a disagreement, and the record of one byte-list field.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nativemessaging/json_record.h"

namespace velnor::fuzz {

// Whether the general reader takes the text as one JSON document. It takes a
// zero byte for the end of its input; JSON text never holds one.
inline bool ValidJson(std::string_view text) {
  return text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
}

// How many members of a valid document's top-level object the record
// decoder would read into a field of the given lower-case key: keys match
// exactly or without regard to ASCII case. The general reader keeps only the
// last of repeated keys, where the record decoder reads each in turn, so the
// two are compared only where one member matches.
inline int TopLevelMembersNamed(std::string_view document, std::string_view key) {
  int count = 0;
  nlohmann::json::parse(document, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const std::string& name = parsed.get_ref<const std::string&>();
      bool same = name.size() == key.size();
      for (size_t i = 0; same && i < name.size(); i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == key[i];
      }
      if (same) count++;
    }
    return true;
  });
  return count;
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
