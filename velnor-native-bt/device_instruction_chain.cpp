#include "velnor-native-bt/device_instruction_chain.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "velnor-core/sprintf.h"
#include "velnor-native-bt/truncated_int64.h"

namespace velnor::bt {

using nlohmann::json;

std::string JsonTypeText(const json& value) { return value.type_name(); }

bool JsonNestsDeeperThan(const json& value, int limit) {
  // An explicit stack: the values this guards against are too deep to recurse.
  std::vector<std::pair<const json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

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

// Every problem found, in order, joined by "; " into one text that becomes
// one error at the end. Wrapping the error so far at each problem would store
// the whole text again in every link, which grows with the square of the
// number of problems.
class Problems {
 public:
  void Add(std::string_view text) {
    if (any_) text_ += "; ";
    text_ += text;
    any_ = true;
  }
  bool Any() const { return any_; }
  Error ToError() { return any_ ? Error::New(std::move(text_)) : Error(); }

 private:
  std::string text_;
  bool any_ = false;
};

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

void ValidateCommand(DeviceInstruction& ins, const json& raw, const json& command, Problems& problems) {
  const json* target = Find(raw, "target");
  if (!target) {
    ins.Attributes["Target"] = "default";
  } else if (target->is_string()) {
    ins.Attributes["Target"] = *target;
  } else {
    problems.Add("Device command target is invalid type: " + TypedValue(*target));
  }

  bool preserve = false;
  const json* options = Find(raw, "options");
  if (!options) {
    ins.Attributes["PreserveType"] = false;
  } else if (options->is_string()) {
    preserve = options->get_ref<const std::string&>() == "preservetype";
    ins.Attributes["PreserveType"] = preserve;
  } else {
    problems.Add("Device command options entry is invalid type: " + TypedValue(*options));
  }

  if (preserve) {
    ins.Attributes["Payload"] = command;
    ins.Type = InstructionCommand;
    return;
  }
  if (command.is_string()) {
    const auto& text = command.get_ref<const std::string&>();
    if (text.empty()) {
      problems.Add("Device command cannot be an empty string");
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
    problems.Add("Device command is invalid type: " + TypedValue(command));
    return;
  }
  ins.Type = InstructionCommand;
}

void ValidateOne(DeviceInstruction& ins, const json& raw, Problems& problems) {
  if (const json* command = Find(raw, "command")) {
    ValidateCommand(ins, raw, *command, problems);
    return;
  }
  if (const json* delay = Find(raw, "delay")) {
    auto ms = delay->is_number() ? WholeMilliseconds(*delay) : std::nullopt;
    if (!ms) {
      problems.Add("Delay instruction specified with non-number value: " + TypedValue(*delay));
      return;
    }
    ins.Type = InstructionDelay;
    ins.Attributes["DelayAmount"] = *ms;
    return;
  }
  const json* repeat = Find(raw, "repeat");
  if (!repeat) {
    problems.Add("Instruction not a valid type: " + JsonValueText(raw));
  } else if (!repeat->is_boolean()) {
    problems.Add("Repeat instruction specified with non-boolean value: " + TypedValue(*repeat));
  } else if (repeat->get<bool>()) {
    ins.Type = InstructionRepeat;
    ins.Attributes["Enabled"] = true;
  } else {
    problems.Add("Repeat command only accepts a true boolean value");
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
  Problems problems;
  for (auto& ins : instructions_) {
    if (!ins.RawData) continue;
    json raw = std::move(*ins.RawData);
    ins.RawData.reset();
    ValidateOne(ins, raw, problems);
  }
  // Problems only ever add up, so none means every instruction is valid.
  if (!problems.Any() && RepeatsWithoutPause(instructions_)) {
    problems.Add("Instruction chain repeats without a positive delay before its first repeat");
  }
  return problems.ToError();
}

Result<std::shared_ptr<DeviceInstructionChain>> NewDeviceInstructionChain(int seq, std::string label,
                                                                          const json& instructions) {
  if (!instructions.is_array()) {
    return {nullptr, Error::New("Device instructions must be a list: " + TypedValue(instructions))};
  }
  if (instructions.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return {nullptr, Error::New("Device instruction list is too long")};
  }
  // Copying and printing values recurse into them; refuse nesting that could
  // exhaust the stack before anything copies or prints it.
  if (JsonNestsDeeperThan(instructions, kMaxConfigNesting)) {
    return {nullptr, Error::New(Sprintf("Device instructions nest deeper than %d levels", kMaxConfigNesting))};
  }
  std::vector<DeviceInstruction> list(instructions.size());
  for (size_t i = 0; i < list.size(); ++i) list[i].RawData = instructions[i];
  auto chain = std::make_shared<DeviceInstructionChain>(seq, std::move(label), std::move(list));
  if (Error err = chain->Validate()) return {nullptr, err};
  return {chain, Error()};
}

}  // namespace velnor::bt
