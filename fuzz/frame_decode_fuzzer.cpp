// A frame body decoded into the records the hosts read, compared with a
// general JSON reader: a body is taken only when it is a valid JSON document,
// and a record without fields takes exactly the valid objects and null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/general_reader.h"
#include "nativemessaging/json_record.h"
#include "velnor-native-video/frame_data_message.h"

using velnor::fuzz::Mismatch;
using velnor::fuzz::ValidJson;

namespace {

using velnor::json::Field;

struct NoFields {
  static constexpr auto kJsonFields = std::make_tuple();
};

struct Inner {
  std::string Text;
  std::vector<int32_t> Numbers;
  static constexpr auto kJsonFields =
      std::make_tuple(Field("text", &Inner::Text), Field("numbers", &Inner::Numbers));
};

// One field of every kind the codec reads.
struct EveryKind {
  bool Flag = false;
  int64_t Count = 0;
  uint8_t Small = 0;
  double Ratio = 0;
  float Single = 0;
  std::string Name;
  velnor::json::Bytes Data;
  std::vector<std::string> Names;
  std::map<std::string, int64_t> Table;
  std::map<int, std::string> ByNumber;
  std::optional<Inner> Nested;
  nlohmann::json Any;
  static constexpr auto kJsonFields = std::make_tuple(
      Field("flag", &EveryKind::Flag), Field("count", &EveryKind::Count), Field("small", &EveryKind::Small),
      Field("ratio", &EveryKind::Ratio), Field("single", &EveryKind::Single), Field("name", &EveryKind::Name),
      Field("data", &EveryKind::Data), Field("names", &EveryKind::Names), Field("table", &EveryKind::Table),
      Field("byNumber", &EveryKind::ByNumber), Field("nested", &EveryKind::Nested), Field("any", &EveryKind::Any));
};

// Deeper than the streaming reader's own limit the two readers differ by
// design; such bodies are left out of the comparison.
bool NestsDeeperThan(std::string_view body, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); i++) {
    char c = body[i];
    if (in_string) {
      if (c == '\\') i++;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (NestsDeeperThan(body, 512)) return 0;
  const bool valid = ValidJson(body);
  nlohmann::json general = valid ? nlohmann::json::parse(body) : nlohmann::json();

  velnor::video::FrameDataMessage frame;
  if (!velnor::json::Decode(body, frame) && !valid) Mismatch("frame message decoded from invalid JSON", body);

  EveryKind every;
  if (!velnor::json::Decode(body, every) && !valid) Mismatch("record decoded from invalid JSON", body);

  NoFields none;
  const bool taken = !velnor::json::Decode(body, none);
  const bool expected = valid && (general.is_object() || general.is_null());
  if (taken && !expected) Mismatch("record without fields took a body that is no JSON object", body);
  if (!taken && expected) Mismatch("record without fields refused a valid JSON object", body);
  return 0;
}
