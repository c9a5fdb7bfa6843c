#include "velnor-native-bt/device_instruction_chain.h"

#include <gtest/gtest.h>

namespace velnor::bt {
namespace {

using nlohmann::json;

json Binary(std::vector<uint8_t> bytes) { return json::binary(std::move(bytes)); }

std::shared_ptr<DeviceInstructionChain> Build(const json& list) {
  auto [chain, err] = NewDeviceInstructionChain(3, "Speed3", list);
  EXPECT_FALSE(err) << err.Text();
  return chain;
}

// One valid instruction object and what validation makes of it.
struct ValidCase {
  const char* name;
  json raw;
  DeviceInstructionType type;
  std::map<std::string, json> attributes;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidInstruction : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidInstruction, GivesTypeAndAttributes) {
  const auto& c = GetParam();
  auto chain = Build(json::array({c.raw}));
  ASSERT_TRUE(chain);
  const auto& ins = chain->InstructionList().at(0);
  EXPECT_EQ(ins.Type, c.type);
  EXPECT_EQ(ins.Attributes, c.attributes);
  EXPECT_FALSE(ins.RawData.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidInstruction,
    ::testing::Values(
        ValidCase{"ListBytesTruncatedAndWrapped",
                  {{"command", {1.9, 256, -1, "x", 1e300, -0.5}}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", false}, {"Payload", Binary({1, 0, 255, 0, 0})}}},
        ValidCase{"TextBytesAsStored",
                  {{"command", "Vibrate:0;"}, {"target", "startStop"}},
                  InstructionCommand,
                  {{"Target", "startStop"},
                   {"PreserveType", false},
                   {"Payload", Binary({'V', 'i', 'b', 'r', 'a', 't', 'e', ':', '0', ';'})}}},
        ValidCase{"EmptyListGivesEmptyPayload",
                  {{"command", json::array()}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", false}, {"Payload", Binary({})}}},
        ValidCase{"CommandWinsOverDelay",
                  {{"command", {1}}, {"delay", 100}, {"repeat", false}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", false}, {"Payload", Binary({1})}}},
        ValidCase{"NullTargetIsDefault",
                  {{"command", {2}}, {"target", nullptr}, {"options", nullptr}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", false}, {"Payload", Binary({2})}}},
        ValidCase{"PreserveTypeKeepsValue",
                  {{"command", {1000, 0}}, {"options", "preservetype"}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", true}, {"Payload", json({1000, 0})}}},
        ValidCase{"PreserveTypeOtherCaseDoesNot",
                  {{"command", {1000, 0}}, {"options", "PreserveType"}},
                  InstructionCommand,
                  {{"Target", "default"}, {"PreserveType", false}, {"Payload", Binary({232, 0})}}},
        ValidCase{"NullCommandFallsToDelay", {{"command", nullptr}, {"delay", 5}}, InstructionDelay,
                  {{"DelayAmount", 5}}},
        ValidCase{"DelayTruncated", {{"delay", 300.7}}, InstructionDelay, {{"DelayAmount", 300}}},
        ValidCase{"NegativeDelayKept", {{"delay", -5}}, InstructionDelay, {{"DelayAmount", -5}}},
        ValidCase{"HugeDelaySaturates", {{"delay", 1e300}}, InstructionDelay,
                  {{"DelayAmount", std::numeric_limits<int64_t>::max()}}},
        ValidCase{"UnknownKeysIgnored", {{"delay", 20}, {"loader", "x"}}, InstructionDelay,
                  {{"DelayAmount", 20}}}),
    [](const auto& info) { return info.param.name; });

TEST(InstructionChain, RepeatIsValidAfterAPositiveDelay) {
  auto chain = Build(json::parse(R"([{"command":[1]},{"delay":100},{"repeat":true}])"));
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->InstructionList()[2].Type, InstructionRepeat);
  EXPECT_EQ(chain->InstructionList()[2].Attributes.at("Enabled"), true);
}

// A configuration value and the exact error it gives.
struct ErrorCase {
  const char* name;
  json instructions;
  std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class InvalidChain : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(InvalidChain, GivesErrorAndNoChain) {
  const auto& c = GetParam();
  auto [chain, err] = NewDeviceInstructionChain(1, "Speed1", c.instructions);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(err.Text(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvalidChain,
    ::testing::Values(
        ErrorCase{"EmptyText", json::parse(R"([{"command":""}])"), "Device command cannot be an empty string"},
        ErrorCase{"CommandObject", json::parse(R"([{"command":{"a":1}}])"),
                  R"(Device command is invalid type: object {"a":1})"},
        ErrorCase{"CommandBool", json::parse(R"([{"command":true}])"), "Device command is invalid type: boolean true"},
        ErrorCase{"TargetNumber", json::parse(R"([{"command":[1],"target":7}])"),
                  "Device command target is invalid type: number 7"},
        ErrorCase{"OptionsList", json::parse(R"([{"command":[1],"options":["preservetype"]}])"),
                  R"(Device command options entry is invalid type: array ["preservetype"])"},
        ErrorCase{"DelayText", json::parse(R"([{"delay":"5"}])"),
                  R"(Delay instruction specified with non-number value: string "5")"},
        ErrorCase{"RepeatFalse", json::parse(R"([{"delay":5},{"repeat":false}])"),
                  "Repeat command only accepts a true boolean value"},
        ErrorCase{"RepeatText", json::parse(R"([{"delay":5},{"repeat":"yes"}])"),
                  R"(Repeat instruction specified with non-boolean value: string "yes")"},
        ErrorCase{"EmptyObject", json::parse(R"([{}])"), "Instruction not a valid type: {}"},
        ErrorCase{"AllKeysNull", json::parse(R"([{"command":null,"delay":null,"repeat":null}])"),
                  R"(Instruction not a valid type: {"command":null,"delay":null,"repeat":null})"},
        ErrorCase{"ElementNotObject", json::parse(R"([5])"), "Instruction not a valid type: 5"},
        ErrorCase{"TwoProblemsInOrder", json::parse(R"([{"command":[1],"target":7},{"delay":9},{"repeat":false}])"),
                  "Device command target is invalid type: number 7; Repeat command only accepts a true boolean value"},
        ErrorCase{"ThreeProblemsInOrder", json::parse(R"([{}, {"command":""}, {"delay":true}])"),
                  "Instruction not a valid type: {}; Device command cannot be an empty string; "
                  "Delay instruction specified with non-number value: boolean true"},
        ErrorCase{"RepeatWithoutDelay", json::parse(R"([{"command":[1]},{"repeat":true}])"),
                  "Instruction chain repeats without a positive delay before its first repeat"},
        ErrorCase{"RepeatAfterZeroDelay", json::parse(R"([{"command":[1]},{"delay":0.9},{"repeat":true},{"delay":50}])"),
                  "Instruction chain repeats without a positive delay before its first repeat"},
        ErrorCase{"NotAList", json::parse(R"({"command":[1]})"),
                  R"(Device instructions must be a list: object {"command":[1]})"}),
    [](const auto& info) { return info.param.name; });

// Ten thousand problems give one error that holds their joined text once,
// not a chain of errors each holding every earlier text again.
TEST(InstructionChain, ManyProblemsMakeOneErrorHoldingTheirTextOnce) {
  json list = json::array();
  for (int i = 0; i < 10000; i++) list.push_back(json::object());
  auto [chain, err] = NewDeviceInstructionChain(1, "x", list);
  ASSERT_TRUE(err);
  std::string expected = "Instruction not a valid type: {}";
  for (int i = 1; i < 10000; i++) expected += "; Instruction not a valid type: {}";
  EXPECT_EQ(err.Text(), expected);
  EXPECT_FALSE(err.Cause());
}

// n lists nested around `inner`.
std::string Nested(int n, const std::string& inner = "") {
  return std::string(n, '[') + inner + std::string(n, ']');
}

struct NestingCase {
  const char* name;
  std::string instructions;
  bool refused;
};

class Nesting : public ::testing::TestWithParam<NestingCase> {};

// Values nested deeper than any configuration needs are refused with a clear
// error before anything copies or prints them, which would recurse through
// every level and overflow the stack.
TEST_P(Nesting, DeeperThanTheBoundIsRefused) {
  const auto& c = GetParam();
  auto [chain, err] = NewDeviceInstructionChain(1, "x", json::parse(c.instructions));
  if (c.refused) {
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(err.Text(), "Device instructions nest deeper than 64 levels");
  } else {
    EXPECT_FALSE(err) << err.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Nesting,
    ::testing::Values(
        // The list, the instruction object, then the command's own levels.
        NestingCase{"CommandAtTheBound", R"([{"command":)" + Nested(62, "1") + "}]", false},
        NestingCase{"CommandOneLevelDeeper", R"([{"command":)" + Nested(63, "1") + "}]", true},
        NestingCase{"CommandTwentyThousandDeep", R"([{"command":)" + Nested(20000) + "}]", true},
        NestingCase{"IgnoredKeyTwentyThousandDeep", R"([{"delay":5,"note":)" + Nested(20000) + "}]", true},
        NestingCase{"ObjectsTwentyThousandDeep",
                    [] {
                      std::string s;
                      for (int i = 0; i < 20000; i++) s += R"({"a":)";
                      return "[" + s + "1" + std::string(20000, '}') + "]";
                    }(),
                    true}),
    [](const auto& info) { return info.param.name; });

TEST(InstructionChain, TargetProblemStillGivesPayload) {
  DeviceInstructionChain chain(1, "x", std::vector<DeviceInstruction>(1));
  chain.MutableInstructionList()[0].RawData = json::parse(R"({"command":[9],"target":7})");
  EXPECT_TRUE(chain.Validate());
  EXPECT_EQ(chain.InstructionList()[0].Attributes.at("Payload"), Binary({9}));
}

TEST(InstructionChain, EmptyListIsFinishedAtOnceAndLabelDefaults) {
  auto [chain, err] = NewDeviceInstructionChain(0, "", json::array());
  ASSERT_FALSE(err);
  EXPECT_EQ(chain->Label(), "Unnamed");
  EXPECT_EQ(chain->Count(), 0);
  EXPECT_TRUE(chain->CheckFinished());
  EXPECT_EQ(chain->Next(), nullptr);
}

TEST(InstructionChain, PositionCursor) {
  auto chain = Build(json::parse(R"([{"command":[1]},{"delay":10},{"command":[2]},{"delay":10},{"repeat":true}])"));
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->Seq(), 3);
  EXPECT_EQ(chain->Label(), "Speed3");
  EXPECT_EQ(chain->Count(), 5);

  chain->SetNextIndex(5);
  EXPECT_EQ(chain->PeekAtNextIndex(), 0);
  chain->SetNextIndex(4);
  EXPECT_EQ(chain->PeekAtNextIndex(), 4);
  EXPECT_EQ(chain->NextIndex(), 4);
  EXPECT_TRUE(chain->CheckFinished());
  EXPECT_EQ(chain->NextIndex(), std::nullopt);
  EXPECT_EQ(chain->Next(), nullptr);
  EXPECT_EQ(chain->PeekAtNextIndex(), 5);

  chain->Reset();
  EXPECT_EQ(chain->Next(), &chain->InstructionList()[0]);
  EXPECT_EQ(chain->PeekAtNextIndex(), 1);
  chain->Finish();
  EXPECT_TRUE(chain->CheckFinished());
}

TEST(InstructionChain, CopiesHaveTheirOwnPosition) {
  auto chain = Build(json::parse(R"([{"command":[1]},{"command":[2]}])"));
  DeviceInstructionChain copy = *chain;
  chain->Next();
  EXPECT_EQ(chain->PeekAtNextIndex(), 1);
  EXPECT_EQ(copy.PeekAtNextIndex(), 0);
}

}  // namespace
}  // namespace velnor::bt
