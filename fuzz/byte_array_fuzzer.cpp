// A byte-list field written as an array of numbers, compared with a general
// JSON reader: taken exactly when the value is an array of whole numbers 0 to
// 255, giving those numbers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/general_reader.h"
#include "nativemessaging/json_record.h"

using velnor::fuzz::BytesField;
using velnor::fuzz::Mismatch;
using velnor::fuzz::ValidJson;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  if (value.find_first_not_of(" \t\r\n") == std::string::npos || value.front() != '[') return 0;
  const std::string document = "{\"d\":" + value + "}";

  std::optional<std::vector<uint8_t>> expected;
  const bool valid = ValidJson(document);
  if (valid && velnor::fuzz::TopLevelMembersNamed(document, "d") != 1) return 0;
  if (valid) {
    const auto d = nlohmann::json::parse(document)["d"];
    std::vector<uint8_t> bytes;
    bool all_bytes = d.is_array();
    for (const auto& e : d) {
      // "-0", "1.0" and "1e2" are numbers but not the plain whole numbers a
      // byte is written as; the general reader keeps their kind apart.
      all_bytes = all_bytes && e.is_number_unsigned() && e.get<uint64_t>() <= 255;
      if (all_bytes) bytes.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
    }
    if (all_bytes) expected = bytes;
  }

  BytesField field;
  const bool taken = !velnor::json::Decode(document, field);
  if (taken != expected.has_value()) Mismatch(taken ? "took what is no byte array" : "refused a byte array", document);
  if (taken && field.Data != *expected) Mismatch("read other bytes", document);
  return 0;
}
