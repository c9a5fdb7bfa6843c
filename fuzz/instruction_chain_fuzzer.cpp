// The instructions of one speed level, from any JSON value: a chain or an
// error, never a crash, and a chain's instructions are all of a known kind
// with the attributes their kind needs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velnor-native-bt/device_instruction_chain.h"

using velnor::bt::DeviceInstructionChain;
using velnor::bt::InstructionCommand;
using velnor::bt::InstructionDelay;
using velnor::bt::InstructionRepeat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  auto [chain, err] = velnor::bt::NewDeviceInstructionChain(7, "Speed7", value);
  if (err) {
    if (chain || err.Text().empty()) std::abort();
    return 0;
  }
  if (!chain || !value.is_array() || chain->Count() != static_cast<int>(value.size())) std::abort();
  for (const auto& ins : chain->InstructionList()) {
    if (ins.RawData) std::abort();
    switch (ins.Type) {
      case InstructionCommand:
        if (!ins.Attributes.count("Payload") || !ins.Attributes.at("Target").is_string()) std::abort();
        break;
      case InstructionDelay:
        if (!ins.Attributes.at("DelayAmount").is_number_integer()) std::abort();
        break;
      case InstructionRepeat:
        if (ins.Attributes.at("Enabled") != true) std::abort();
        break;
      default:
        std::abort();
    }
  }
  // Walking the chain ends where it should.
  int steps = 0;
  while (chain->Next()) steps++;
  if (steps != chain->Count() || !chain->CheckFinished()) std::abort();
  return 0;
}
