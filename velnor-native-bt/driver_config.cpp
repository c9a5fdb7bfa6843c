/*
 * Turns a JSON document into a map of DriverConfig by driver key. The text is parsed, its nesting
 * and its outermost type are checked, and each member then goes through a DriverDecoder, which
 * fills a default-constructed config field by field. The first value of a wrong type throws a
 * DecodeError, so the caller gets either every driver or an empty map with an error.
 */
#include "velnor-native-bt/driver_config.h"

#include "velnor-core/sprintf.h"
#include "velnor-native-bt/truncated_int64.h"

namespace velnor::bt {

using nlohmann::json;

// A limit for which TruncatedInt64 yields no value counts as 0, the same as an absent one.
int64_t DriverConfig::UpdateLimitMilliseconds() const { return TruncatedInt64(CommandUpdateLimit).value_or(0); }

namespace {

// Thrown inside decoding only; DecodeDriverConfigs turns it into an Error.
struct DecodeError {
  std::string text;
};

// The value as the chain errors show it, cut short.
std::string Shown(const json& value) {
  std::string text = JsonValueText(value);
  // A text of 61 bytes keeps its first 57 and gains three dots, so at most 60 are shown.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return JsonTypeText(value) + " " + text;
}

// Keeps references to the key and the object, so it must not outlive either; DecodeDriver holds it
// only for one call.
class DriverDecoder {
 public:
  DriverDecoder(const std::string& key, const json& object) : key_(key), object_(object) {}

  // The value under `name`, or nullptr when it is absent or null.
  const json* Find(const char* name) const {
    auto it = object_.find(name);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Always throws, so the readers below go on past it only with a value of the right type.
  [[noreturn]] void Wrong(const char* name, const char* wanted, const json& value) const {
    throw DecodeError{"driver \"" + key_ + "\": \"" + name + "\" must be " + wanted + ", not " + Shown(value)};
  }

  void Text(const char* name, std::string& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_string()) Wrong(name, "a text", *v);
    out = v->get<std::string>();
  }

  void Bool(const char* name, bool& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_boolean()) Wrong(name, "a boolean", *v);
    out = v->get<bool>();
  }

  void Number(const char* name, double& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_number()) Wrong(name, "a number", *v);
    out = v->get<double>();
  }

  void TextList(const char* name, std::vector<std::string>& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_array()) Wrong(name, "a list of texts", *v);
    for (const auto& element : *v) {
      // The message shows the offending element rather than the whole list. What was already
      // appended does not matter, because the throw discards the config.
      if (!element.is_string()) Wrong(name, "a list of texts", element);
      out.push_back(element.get<std::string>());
    }
  }

  void TextMap(const char* name, std::map<std::string, std::string>& out) const {
    const json* v = Find(name);
    if (!v) return;
    if (!v->is_object()) Wrong(name, "an object of texts", *v);
    for (const auto& [k, element] : v->items()) {
      if (!element.is_string()) Wrong(name, "an object of texts", element);
      out[k] = element.get<std::string>();
    }
  }

  void Any(const char* name, json& out) const {
    // No type check: the value is copied as raw JSON, and without one the field stays null.
    if (const json* v = Find(name)) out = *v;
  }

 private:
  const std::string& key_;
  const json& object_;
};

DriverConfig DecodeDriver(const std::string& key, const json& object) {
  // Without this check a number or list would pass as a driver with defaults only, because find on
  // a value that is no object gives end().
  if (!object.is_object())
    throw DecodeError{"driver \"" + key + "\" must be an object, not " + Shown(object)};
  DriverDecoder d(key, object);
  DriverConfig c;
  d.Text("id", c.ID);
  d.Text("name", c.Name);
  d.Text("nameMatch", c.NameMatch);
  d.Text("manufacturerDataMatch", c.ManufacturerDataMatch);
  d.Text("description", c.Description);
  d.TextList("gattServiceID", c.GATTServiceID);
  d.TextMap("gattCharacteristicID", c.GATTCharacteristicID);
  d.Bool("connectAndVerifyDeviceName", c.ConnectAndVerifyDeviceName);
  d.TextList("enableWriteWithResponse", c.EnableWriteWithResponse);
  d.Bool("enablePairing", c.EnablePairing);
  d.Bool("enableHandyProtocol", c.EnableHandyProtocol);
  d.Text("speedInstructionTransition", c.SpeedInstructionTransition);
  d.Text("speedInstructionWakeup", c.SpeedInstructionWakeup);
  d.Number("updateLimit", c.CommandUpdateLimit);
  d.Any("speedArray", c.SpeedArray);
  d.Any("speedInstructionExecutionMap", c.SpeedInstructionExecutionMap);
  return c;
}

}  // namespace

Result<std::map<std::string, DriverConfig>> DecodeDriverConfigs(std::string_view document) {
  json parsed;
  try {
    parsed = json::parse(document);
  } catch (const json::exception& e) {
    return {{}, Error::New(e.what())};
  }
  // Decoding copies values, which recurses into them.
  if (JsonNestsDeeperThan(parsed, kMaxConfigNesting))
    return {{}, Error::New(Sprintf("the driver configuration nests deeper than %d levels", kMaxConfigNesting))};
  if (!parsed.is_object())
    return {{}, Error::New("the driver configuration must be an object of drivers, not " + Shown(parsed))};
  std::map<std::string, DriverConfig> configs;
  try {
    // The driver's "id" field is stored as it stands and not compared with the key here.
    for (const auto& [key, object] : parsed.items()) configs.emplace(key, DecodeDriver(key, object));
  } catch (const DecodeError& e) {
    return {{}, Error::New(e.text)};
  }
  return {std::move(configs), Error()};
}

}  // namespace velnor::bt
