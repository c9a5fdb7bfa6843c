#include "velnor-native-bt/handy_driver.h"

#include <chrono>
#include <string>
#include <vector>

#include "handyplug/handyplug.h"
#include "velnor-core/hex_text.h"
#include "velnor-native-bt/truncated_int64.h"

namespace velnor::bt {

const Error ErrHandyplug = Error::New("handyplug error");
const Error ErrHandyExpand =
    Error::Join({ErrHandyplug, Error::New("failed to expand handyplug device instruction to linear command")});
const Error ErrHandyHandshakeMissing = Error::Join(
    {ErrHandyplug, Error::New("'firmware' characteristic was not configured but is required for handyplug drivers")});
const Error ErrHandyPreserveType = Error::Join(
    {ErrHandyExpand, Error::New("handy command requires preservetype option to be set in order for expansion to "
                                "behave correctly")});

namespace {

constexpr const char* kHandshake = "handshake";
constexpr auto kHandshakePause = std::chrono::milliseconds(10);
constexpr size_t kHandshakeAnswerSize = 7;

// "%+v" of a list of numbers.
std::string ListText(const std::vector<int64_t>& numbers) {
  std::string text = "[";
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? " " : "") + std::to_string(numbers[i]);
  return text + "]";
}

Error NotAccepted(const nlohmann::json& value) {
  return Error::Join(
      {ErrHandyExpand, Error::New("not an accepted value sequence (" + JsonTypeText(value) + JsonValueText(value) + ")")});
}

// A configured number as a whole number: integers as they are (held within
// int64), fractions truncated toward zero.
int64_t WholeNumber(const nlohmann::json& number) {
  if (number.is_number_unsigned()) {
    const uint64_t u = number.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  return TruncatedInt64(number.get<double>()).value_or(0);
}

}  // namespace

Result<bool> HandyCommandImplementation::InitialiseDevice(GenericDriver& driver) {
  if (!driver.FindCharacteristics()) return {false, Error()};
  std::optional<Characteristic> handshake = driver.MappedCharacteristic(kHandshake);
  if (!handshake) return {false, ErrHandyHandshakeMissing};

  const std::vector<uint8_t> initialiser = handyplug::GetHandyInitialiser();
  Error err = handshake->Write(initialiser);
  driver.LogString(std::string("Write Handshake: [") + kHandshake + "] " + HexText(initialiser));
  if (err) {
    // A device that never got its session command ignores every movement.
    driver.LogString("Error: Could not write handshake: " + err.Text());
    driver.DisconnectOnLostConnection(err);
    return {false, Error()};
  }
  driver.DriverClock().SleepFor(kHandshakePause);
  std::vector<uint8_t> answer(kHandshakeAnswerSize, 0);
  (void)handshake->Read(answer);  // nothing inspects the answer
  driver.LogString(std::string("Read Handshake Response: [") + kHandshake + "] " + HexText(answer));
  return {true, Error()};
}

Error ExpandHandyDeviceInstruction(DeviceInstruction& instruction) {
  if (instruction.Type != InstructionCommand) return Error();
  auto preserve = instruction.Attributes.find("PreserveType");
  if (preserve == instruction.Attributes.end() || !preserve->second.is_boolean() || !preserve->second.get<bool>()) {
    return ErrHandyPreserveType;
  }
  nlohmann::json& payload = instruction.Attributes["Payload"];
  if (!payload.is_array()) return NotAccepted(payload);
  std::vector<int64_t> numbers;
  for (const auto& element : payload) {
    if (!element.is_number()) return NotAccepted(element);
    numbers.push_back(WholeNumber(element));
  }
  if (numbers.size() < 2) {
    return Error::Join({ErrHandyExpand, Error::New("not enough arguments (" + ListText(numbers) + ")")});
  }
  const auto duration = static_cast<uint32_t>(static_cast<uint64_t>(numbers[0]));  // its low 32 bits
  const double position = static_cast<double>(numbers[1]) / 100.0;
  payload = nlohmann::json::binary(handyplug::GetHandyLinearCommand(duration, position));
  return Error();
}

std::shared_ptr<GenericDriver> NewHandyDriver(Logger& logger, const DriverEntry& entry,
                                              const std::shared_ptr<Device>& device,
                                              const DriverEnvironment& environment) {
  auto implementation = std::make_unique<HandyCommandImplementation>();
  // The lookup is complete before the driver exists, so nothing reads it
  // while it is written.
  Error failed;
  for (const auto& [key, chain] : CopySpeedInstructionChains(entry.Config.SpeedInstructionChains)) {
    for (DeviceInstruction& instruction : chain->MutableInstructionList()) {
      if (!failed) failed = ExpandHandyDeviceInstruction(instruction);
    }
    implementation->SpeedInstructionLookup.emplace(key, chain);
  }
  auto driver = NewGenericDriverWithCommandImplementation(logger, entry, device, std::move(implementation), environment);
  if (failed) {
    driver->ExitWithError(failed.Text());
    driver->Close();
    return nullptr;
  }
  return driver;
}

}  // namespace velnor::bt
