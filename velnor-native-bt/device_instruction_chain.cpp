#include "velnor-native-bt/device_instruction_chain.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "velnor-native-bt/truncated_int64.h"

namespace velnor::bt {

using nlohmann::json;

std::string JsonTypeText(const json& value) { return value.type_name(); }

std::string JsonValueText(const json& value) {
  // Replace rather than throw on text that is not UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

DeviceInstructionChain::DeviceInstructionChain(int seq, std::string label,
                                               std::vector<DeviceInstruction> instructions)
    : seq_(seq),
      label_(label.empty() ? "Unnamed" : std::move(label)),
      count_(static_cast<int>(instructions.size())),
      instructions_(std::move(instructions)) {}

void DeviceInstructionChain::SetNextIndex(int i) { next_index_ = (i >= 0 && i < count_) ? i : 0; }

std::optional<int> DeviceInstructionChain::NextIndex() {
  if (next_index_ >= count_) return std::nullopt;
  return next_index_++;
}

const DeviceInstruction* DeviceInstructionChain::Next() {
  if (next_index_ >= count_) return nullptr;
  return &instructions_[next_index_++];
}

namespace {

// Each problem wraps the problems found before it, so the final text lists
// them all in order.
void AddProblem(Error& so_far, const std::string& text) {
  so_far = so_far ? Error::Wrap("%w; " + text, so_far) : Error::New(text);
}

std::string TypedValue(const json& value) { return JsonTypeText(value) + " " + JsonValueText(value); }

// A key whose value is null counts as absent.
const json* Find(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The low eight bits of the number truncated toward zero; none for NaN or
// infinity, which no whole number stands for.
std::optional<uint8_t> LowByte(const json& number) {
  if (number.is_number_unsigned()) return static_cast<uint8_t>(number.get<uint64_t>());
  if (number.is_number_integer()) return static_cast<uint8_t>(static_cast<uint64_t>(number.get<int64_t>()));
  double d = number.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  // fmod is exact, so this holds for values far outside any integer type.
  double low = std::fmod(std::trunc(d), 256.0);
  if (low < 0) low += 256.0;
  return static_cast<uint8_t>(low);
}

// Truncated toward zero and held within int64; none for NaN.
std::optional<int64_t> WholeMilliseconds(const json& number) {
  if (number.is_number_unsigned()) {
    uint64_t u = number.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                           : static_cast<int64_t>(u);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  return TruncatedInt64(number.get<double>());
}

void ValidateCommand(DeviceInstruction& ins, const json& raw, const json& command, Error& err) {
  const json* target = Find(raw, "target");
  if (!target) {
    ins.Attributes["Target"] = "default";
  } else if (target->is_string()) {
    ins.Attributes["Target"] = *target;
  } else {
    AddProblem(err, "Device command target is invalid type: " + TypedValue(*target));
  }

  bool preserve = false;
  const json* options = Find(raw, "options");
  if (!options) {
    ins.Attributes["PreserveType"] = false;
  } else if (options->is_string()) {
    preserve = options->get_ref<const std::string&>() == "preservetype";
    ins.Attributes["PreserveType"] = preserve;
  } else {
    AddProblem(err, "Device command options entry is invalid type: " + TypedValue(*options));
  }

  if (preserve) {
    ins.Attributes["Payload"] = command;
    ins.Type = InstructionCommand;
    return;
  }
  if (command.is_string()) {
    const auto& text = command.get_ref<const std::string&>();
    if (text.empty()) {
      AddProblem(err, "Device command cannot be an empty string");
      return;
    }
    ins.Attributes["Payload"] = json::binary(std::vector<uint8_t>(text.begin(), text.end()));
  } else if (command.is_array()) {
    std::vector<uint8_t> bytes;
    for (const auto& element : command) {
      if (!element.is_number()) continue;
      if (auto b = LowByte(element)) bytes.push_back(*b);
    }
    ins.Attributes["Payload"] = json::binary(std::move(bytes));
  } else {
    AddProblem(err, "Device command is invalid type: " + TypedValue(command));
    return;
  }
  ins.Type = InstructionCommand;
}

void ValidateOne(DeviceInstruction& ins, const json& raw, Error& err) {
  if (const json* command = Find(raw, "command")) {
    ValidateCommand(ins, raw, *command, err);
    return;
  }
  if (const json* delay = Find(raw, "delay")) {
    auto ms = delay->is_number() ? WholeMilliseconds(*delay) : std::nullopt;
    if (!ms) {
      AddProblem(err, "Delay instruction specified with non-number value: " + TypedValue(*delay));
      return;
    }
    ins.Type = InstructionDelay;
    ins.Attributes["DelayAmount"] = *ms;
    return;
  }
  const json* repeat = Find(raw, "repeat");
  if (!repeat) {
    AddProblem(err, "Instruction not a valid type: " + JsonValueText(raw));
  } else if (!repeat->is_boolean()) {
    AddProblem(err, "Repeat instruction specified with non-boolean value: " + TypedValue(*repeat));
  } else if (repeat->get<bool>()) {
    ins.Type = InstructionRepeat;
    ins.Attributes["Enabled"] = true;
  } else {
    AddProblem(err, "Repeat command only accepts a true boolean value");
  }
}

// A chain that repeats must wait somewhere before its first repeat, or its
// executor would loop without pause and flood the device with writes.
bool RepeatsWithoutPause(const std::vector<DeviceInstruction>& list) {
  for (const auto& ins : list) {
    if (ins.Type == InstructionDelay && DelayAmount(ins) > 0) return false;
    if (ins.Type == InstructionRepeat) return true;
  }
  return false;
}

}  // namespace

Error DeviceInstructionChain::Validate() {
  Error err;
  for (auto& ins : instructions_) {
    if (!ins.RawData) continue;
    json raw = std::move(*ins.RawData);
    ins.RawData.reset();
    ValidateOne(ins, raw, err);
  }
  // Problems only ever add to err, so none means every instruction is valid.
  if (!err && RepeatsWithoutPause(instructions_)) {
    AddProblem(err, "Instruction chain repeats without a positive delay before its first repeat");
  }
  return err;
}

Result<std::shared_ptr<DeviceInstructionChain>> NewDeviceInstructionChain(int seq, std::string label,
                                                                          const json& instructions) {
  if (!instructions.is_array()) {
    return {nullptr, Error::New("Device instructions must be a list: " + TypedValue(instructions))};
  }
  if (instructions.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return {nullptr, Error::New("Device instruction list is too long")};
  }
  std::vector<DeviceInstruction> list(instructions.size());
  for (size_t i = 0; i < list.size(); ++i) list[i].RawData = instructions[i];
  auto chain = std::make_shared<DeviceInstructionChain>(seq, std::move(label), std::move(list));
  if (Error err = chain->Validate()) return {nullptr, err};
  return {chain, Error()};
}

}  // namespace velnor::bt
