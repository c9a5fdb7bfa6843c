#include "velnor-native-bt/driver_registry.h"

#include <charconv>
#include <climits>

#include "bluetooth/uuid.h"
#include "nativemessaging/json_record.h"
#include "velnor-core/sprintf.h"
#include "velnor-native-bt/config_value_cleanup.h"
#include "velnor-native-bt/device_instruction_chain.h"
#include "velnor-native-bt/manufacturer_data_text.h"
#include "velnor-native-bt/master_driver_config.h"
#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {


namespace {
// What the log shows of an entry: its ID and name, nothing else.
struct DriverEntryJson {
  std::string ID;
  std::string DeviceName;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("id", &DriverEntryJson::ID),
                                                      json::Field("name", &DriverEntryJson::DeviceName));
};
}  // namespace

std::string EncodeDriverEntry(const DriverEntry& entry) {
  // Two texts always encode (invalid UTF-8 is replaced), so no error to pass on.
  return json::Encode(DriverEntryJson{entry.ID, entry.DeviceName}).first;
}

namespace {

// A speed key as a decimal integer: an optional sign and at least one digit.
Result<int> ParseSpeedKey(const std::string& key) {
  std::string_view digits = key;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (!all_digits) return {0, Error::New("parsing \"" + key + "\": invalid syntax")};
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > INT_MAX)
    return {0, Error::New("parsing \"" + key + "\": value out of range")};
  return {static_cast<int>(negative ? -value : value), Error()};
}

// 4 characters are a 16-bit short form, 8 a 32-bit one, on the base UUID.
std::string ExpandServiceID(const std::string& id) {
  if (id.size() == 4) return "0000" + id + "-0000-1000-8000-00805F9B34FB";
  if (id.size() == 8) return id + "-0000-1000-8000-00805F9B34FB";
  return id;
}

Result<std::shared_ptr<const re2::RE2>> Compile(const std::string& pattern) {
  if (pattern.empty()) return {nullptr, Error()};
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, options);
  if (!re->ok()) return {nullptr, Error::New("error parsing regexp: " + re->error())};
  return {re, Error()};
}

}  // namespace

Error DriverRegistry::Fatal(const std::string& text) {
  logger_.ExitWithError(text);
  return Error::New(text);
}

Error DriverRegistry::LoadReleaseDrivers() { return LoadYAMLMasterConfig(masterDriverConfig); }

Error DriverRegistry::LoadYAMLMasterConfig(std::string_view document) {
  auto [configs, err] = DecodeDriverConfigs(document);
  if (err) return Fatal("Error reading driver JSON config: " + err.Text());
  return LoadDriverConfig(std::move(configs));
}

Error DriverRegistry::LoadDriverConfig(std::map<std::string, DriverConfig> configs) {
  for (auto& [key, config] : configs) {
    const char* k = key.c_str();
    if (config.ID != key)
      return Fatal(Sprintf("[%s] Error reading driver config: Driver configuration key does not match the driver ID ('%s')",
                           k, config.ID.c_str()));

    auto [name_match, name_err] = Compile(config.NameMatch);
    if (name_err) return Fatal(Sprintf("[%s] Error reading driver config: %s", k, name_err.Text().c_str()));
    auto [mdata_match, mdata_err] = Compile(config.ManufacturerDataMatch);
    if (mdata_err) return Fatal(Sprintf("[%s] Error reading driver config: %s", k, mdata_err.Text().c_str()));

    std::vector<bluetooth::UUID> services;
    for (const auto& id : config.GATTServiceID) {
      std::string expanded = ExpandServiceID(id);
      auto [uuid, uuid_err] = bluetooth::ParseUUID(expanded);
      if (uuid_err)
        return Fatal(Sprintf("[%s] Error: Invalid service UUID: %s (%s)", k, expanded.c_str(), uuid_err.Text().c_str()));
      services.push_back(uuid);
    }

    if (config.SpeedInstructionExecutionMap.is_null())
      return Fatal(Sprintf("[%s] Error: No speed instructions defined", k));
    nlohmann::json table = CleanupMapValue(config.SpeedInstructionExecutionMap);
    if (!table.is_object())
      return Fatal(Sprintf("[%s] Error: Speed instructions must be an object of speed to instructions, not %s", k,
                           JsonTypeText(table).c_str()));
    std::map<std::string, DeviceInstructionChain> chains;
    for (const auto& [speed, instructions] : table.items()) {
      auto [seq, key_err] = ParseSpeedKey(speed);
      if (key_err)
        return Fatal(Sprintf("[%s] Error parsing instruction key: %s (%s)", k, speed.c_str(), key_err.Text().c_str()));
      auto [chain, chain_err] = NewDeviceInstructionChain(seq, "Speed" + speed, instructions);
      if (chain_err || !chain) {
        std::string why = chain_err ? chain_err.Text() : "no chain built";
        return Fatal(Sprintf("[%s] Error parsing instructions: %s", k, why.c_str()));
      }
      chains.emplace(speed, *chain);
    }

    DeviceFlags flags;
    for (const auto& c : config.EnableWriteWithResponse) flags.WriteWithResponseCharacteristic[c] = true;
    if (!config.SpeedInstructionTransition.empty()) {
      auto [option, err] = GetSyncInstructionTransitionOption(config.SpeedInstructionTransition);
      if (err) return Fatal(Sprintf("[%s] Error parsing instruction transition: %s", k, err.Text().c_str()));
      flags.OverrideInstructionTransition = option;
    }
    if (!config.SpeedInstructionWakeup.empty()) {
      auto [option, err] = GetSyncInstructionWakeupOption(config.SpeedInstructionWakeup);
      if (err) return Fatal(Sprintf("[%s] Error parsing instruction transition: %s", k, err.Text().c_str()));
      flags.OverrideInstructionWakeup = option;
    }
    flags.ConnectAndVerifyDeviceName = config.ConnectAndVerifyDeviceName;
    flags.NeedPairing = config.EnablePairing;
    flags.EnableHandyProtocol = config.EnableHandyProtocol;

    DriverEntry entry;
    entry.ID = key;
    entry.DeviceName = config.Name;
    entry.DeviceFlags = std::move(flags);
    entry.Services = std::move(services);
    entry.LocalNameMatch = std::move(name_match);
    entry.MDataMatch = std::move(mdata_match);
    config.SpeedInstructionChains = std::move(chains);
    entry.Config = std::move(config);
    Add(std::move(entry));
  }
  logger_.LogString(Sprintf("%d drivers available", static_cast<int>(entries_.size())));
  return Error();
}

void DriverRegistry::Add(DriverEntry entry) {
  bool existing = entries_.count(entry.ID) > 0;
  logger_.LogString(Sprintf("[%s] %s Driver Entry: %s", entry.ID.c_str(), existing ? "Overriding Existing" : "Added",
                            EncodeDriverEntry(entry).c_str()));
  std::string id = entry.ID;
  entries_[id] = std::make_shared<const DriverEntry>(std::move(entry));
}

std::shared_ptr<const DriverEntry> DriverRegistry::Find(const std::string& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<const DriverEntry> DriverRegistry::MatchText(std::string_view text, bool by_name) const {
  for (const auto& [id, entry] : entries_) {
    const auto& pattern = by_name ? entry->LocalNameMatch : entry->MDataMatch;
    if (pattern && re2::RE2::PartialMatch(text, *pattern)) return entry;
  }
  return nullptr;
}

std::shared_ptr<const DriverEntry> DriverRegistry::MatchLocalName(std::string_view name) const {
  return MatchText(name, true);
}

std::shared_ptr<const DriverEntry> DriverRegistry::MatchManufacturerData(
    const bluetooth::ManufacturerDataMap& data) const {
  return MatchText(ConvertManufacturerDataToString(data), false);
}

std::shared_ptr<const DriverEntry> DriverRegistry::MatchManufacturerDataText(std::string_view text) const {
  return MatchText(text, false);
}

std::unique_ptr<DriverRegistry> NewDriverRegistry(Logger& logger) {
  auto registry = std::make_unique<DriverRegistry>(logger);
  registry->LoadReleaseDrivers();
  return registry;
}

}  // namespace velnor::bt
