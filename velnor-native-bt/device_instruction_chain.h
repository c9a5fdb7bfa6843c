#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velnor-core/error.h"
#include "velnor-native-bt/device_instruction.h"

namespace velnor::bt {

// The instructions that play one speed level of a device, with the position
// of the next one to play. A chain has no lock: after validation its position
// is moved only by the one executor that plays it, under that executor's lock,
// so every driver plays copies of its own (the class is copyable).
class DeviceInstructionChain {
 public:
  // The chain as given, position 0, not validated (NewDeviceInstructionChain
  // builds and validates one from configuration).
  DeviceInstructionChain(int seq, std::string label, std::vector<DeviceInstruction> instructions);

  int Seq() const { return seq_; }
  const std::string& Label() const { return label_; }
  int Count() const { return count_; }
  const std::vector<DeviceInstruction>& InstructionList() const { return instructions_; }
  // For drivers that rewrite their own payloads before playing; the number of
  // instructions stays fixed.
  std::span<DeviceInstruction> MutableInstructionList() { return instructions_; }

  // Reads and clears the RawData of every instruction not yet validated and
  // gives one error carrying every problem found, in order, joined by "; ".
  Error Validate();

  int PeekAtNextIndex() const { return next_index_; }
  // The position becomes i when it is below Count, else 0.
  void SetNextIndex(int i);
  // The position, then advances it; none at the end.
  std::optional<int> NextIndex();
  // The instruction at the position, then advances it; nullptr at the end.
  const DeviceInstruction* Next();
  void Reset() { next_index_ = 0; }
  void Finish() { next_index_ = count_; }
  bool CheckFinished() const { return next_index_ >= count_; }

 private:
  int seq_;
  std::string label_;
  int count_;
  std::vector<DeviceInstruction> instructions_;
  int next_index_ = 0;
};

// Builds the chain of one speed level from its configuration value, which must
// be a list of instruction objects, and validates it. On a problem gives a
// null chain and the error.
Result<std::shared_ptr<DeviceInstructionChain>> NewDeviceInstructionChain(
    int seq, std::string label, const nlohmann::json& instructions);

// The deepest nesting of lists and objects a configuration may hold: the
// built-in document needs 6 levels. Deeper values are refused before they are
// copied or printed, which recurse.
inline constexpr int kMaxConfigNesting = 64;
// Whether lists and objects nest more than `limit` levels deep (a list of
// numbers is one level). Never recurses.
bool JsonNestsDeeperThan(const nlohmann::json& value, int limit);

// "%T" and "%+v" of a configuration value as the validation errors print them.
std::string JsonTypeText(const nlohmann::json& value);
std::string JsonValueText(const nlohmann::json& value);

}  // namespace velnor::bt
