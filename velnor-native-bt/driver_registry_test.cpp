// Loading and checking driver configurations: every fault ends the load with
// its message, and a good driver becomes an entry with its flags and chains.
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/config_value_cleanup.h"
#include "velnor-native-bt/driver_registry.h"

namespace velnor::bt {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A small driver that passes every check.
json GoodDriver(const std::string& id) {
  return json{{"id", id},
              {"name", "Good " + id},
              {"nameMatch", "^Good"},
              {"gattServiceID", {"fff0"}},
              {"gattCharacteristicID", {{"default", "fff2"}}},
              {"speedInstructionExecutionMap",
               {{"0", {{{"command", {0}}}}},
                {"1", {{{"command", {1}}}, {{"delay", 300}}, {{"command", {0}}}, {{"delay", 500}}, {{"repeat", true}}}}}}};
}

struct Loaded {
  testing::RecordingLogger logger;
  DriverRegistry registry{logger};
  Error err;
};

std::unique_ptr<Loaded> Load(const json& document) {
  auto l = std::make_unique<Loaded>();
  l->err = l->registry.LoadYAMLMasterConfig(document.dump());
  return l;
}

struct FaultCase {
  const char* name;
  std::function<void(json&)> change;  // applied to the driver "bad"
  std::string message;
};

TEST(DriverRegistryLoad, EachFaultEndsTheLoadWithItsMessage) {
  const std::vector<FaultCase> cases = {
      {"id differs from key", [](json& d) { d["id"] = "other"; },
       "[bad] Error reading driver config: Driver configuration key does not match the driver ID ('other')"},
      {"id absent", [](json& d) { d.erase("id"); },
       "[bad] Error reading driver config: Driver configuration key does not match the driver ID ('')"},
      {"bad name pattern", [](json& d) { d["nameMatch"] = "^(Good"; },
       "[bad] Error reading driver config: error parsing regexp: missing ): ^(Good"},
      {"bad manufacturer pattern", [](json& d) { d["manufacturerDataMatch"] = "5d00[0-"; },
       "[bad] Error reading driver config: error parsing regexp: missing ]: [0-"},
      {"5-character service", [](json& d) { d["gattServiceID"] = {"1900a"}; },
       "[bad] Error: Invalid service UUID: 1900a (bluetooth: failed to parse UUID)"},
      {"4 characters that are no hex", [](json& d) { d["gattServiceID"] = {"fff0", "zz00"}; },
       "[bad] Error: Invalid service UUID: 0000zz00-0000-1000-8000-00805F9B34FB (bluetooth: failed to parse UUID)"},
      {"no speed table", [](json& d) { d.erase("speedInstructionExecutionMap"); },
       "[bad] Error: No speed instructions defined"},
      {"null speed table", [](json& d) { d["speedInstructionExecutionMap"] = nullptr; },
       "[bad] Error: No speed instructions defined"},
      {"speed table no object", [](json& d) { d["speedInstructionExecutionMap"] = {{{"command", {1}}}}; },
       "[bad] Error: Speed instructions must be an object of speed to instructions, not array"},
      {"speed key no integer", [](json& d) { d["speedInstructionExecutionMap"]["fast"] = {{{"delay", 20}}}; },
       "[bad] Error parsing instruction key: fast (parsing \"fast\": invalid syntax)"},
      {"speed key with a blank", [](json& d) { d["speedInstructionExecutionMap"][" 2"] = {{{"delay", 20}}}; },
       "[bad] Error parsing instruction key:  2 (parsing \" 2\": invalid syntax)"},
      {"speed key too large", [](json& d) { d["speedInstructionExecutionMap"]["99999999999"] = {{{"delay", 20}}}; },
       "[bad] Error parsing instruction key: 99999999999 (parsing \"99999999999\": value out of range)"},
      {"bad instruction", [](json& d) { d["speedInstructionExecutionMap"]["2"] = {{{"repeat", false}}}; },
       "[bad] Error parsing instructions: Repeat command only accepts a true boolean value"},
      {"unknown wakeup", [](json& d) { d["speedInstructionWakeup"] = "slow"; },
       "[bad] Error parsing instruction transition: invalid sync instruction wakeup option: slow"},
      {"unknown transition", [](json& d) { d["speedInstructionTransition"] = "Auto"; },
       "[bad] Error parsing instruction transition: invalid sync instruction transition option: Auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json bad = GoodDriver("bad");
    c.change(bad);
    auto l = Load(json{{"bad", bad}});
    EXPECT_THAT(l->logger.Fatal(), ElementsAre(c.message));
    EXPECT_EQ(l->err.Text(), c.message);
    // Nothing after the fault runs and no half-built entry is kept.
    EXPECT_EQ(l->registry.Find("bad"), nullptr);
    EXPECT_FALSE(l->logger.HasLine("0 drivers available"));
  }
}

TEST(DriverRegistryLoad, DocumentThatDoesNotDecodeEndsTheLoad) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"a\": ", "Error reading driver JSON config: [json.exception.parse_error.101]"},
      {"[1, 2]", "Error reading driver JSON config: the driver configuration must be an object of drivers, not array"},
      {R"({"a": 5})", "Error reading driver JSON config: driver \"a\" must be an object, not number 5"},
      {R"({"a": {"id": "a", "enablePairing": "yes"}})",
       "Error reading driver JSON config: driver \"a\": \"enablePairing\" must be a boolean, not string \"yes\""},
      {R"({"a": {"id": "a", "gattServiceID": ["fff0", 7]}})",
       "Error reading driver JSON config: driver \"a\": \"gattServiceID\" must be a list of texts, not number 7"},
      {R"({"a": {"id": "a", "updateLimit": "250"}})",
       "Error reading driver JSON config: driver \"a\": \"updateLimit\" must be a number, not string \"250\""},
      {R"({"a": {"id": 1}})", "Error reading driver JSON config: driver \"a\": \"id\" must be a text, not number 1"},
  };
  for (const auto& [document, message] : cases) {
    SCOPED_TRACE(document);
    testing::RecordingLogger logger;
    DriverRegistry registry(logger);
    Error err = registry.LoadYAMLMasterConfig(document);
    ASSERT_EQ(logger.Fatal().size(), 1u);
    EXPECT_THAT(logger.Fatal()[0], StartsWith(message));
    EXPECT_TRUE(err);
    EXPECT_TRUE(registry.Entries().empty());
  }
}

TEST(DriverRegistryLoad, GoodDriverBecomesAnEntry) {
  json d = GoodDriver("good");
  d["gattServiceID"] = {"1900", "ff00", "0000fff0", "1775244D-6B43-439B-877C-060F2D9BED07"};
  d["gattCharacteristicID"] = {{"default", "fff2"}, {"startStop", "FFF1"}};
  d["enableWriteWithResponse"] = {"startStop"};
  d["enablePairing"] = true;
  d["connectAndVerifyDeviceName"] = true;
  d["speedInstructionTransition"] = "never";
  d["speedInstructionWakeup"] = "steady";
  d["updateLimit"] = 250.7;
  d["manufacturerDataMatch"] = "^5d00";
  // Keys that no field takes are ignored; "speedArray" is accepted.
  d["loader"] = "x";
  d["speedScale"] = 2;
  d["speedArray"] = {1, 2, 3};
  d["specialInstructionExecutionMap"] = {{"startCommand", {{{"command", {1}}}}}};
  auto l = Load(json{{"good", d}});
  ASSERT_THAT(l->logger.Fatal(), IsEmpty());
  EXPECT_FALSE(l->err);
  EXPECT_THAT(l->logger.Lines(), ElementsAre(R"([good] Added Driver Entry: {"id":"good","name":"Good good"})",
                                             "1 drivers available"));

  auto e = l->registry.Find("good");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ID, "good");
  EXPECT_EQ(e->DeviceName, "Good good");
  std::vector<std::string> services;
  for (const auto& s : e->Services) services.push_back(s.String());
  EXPECT_THAT(services, ElementsAre("00001900-0000-1000-8000-00805f9b34fb", "0000ff00-0000-1000-8000-00805f9b34fb",
                                    "0000fff0-0000-1000-8000-00805f9b34fb", "1775244d-6b43-439b-877c-060f2d9bed07"));
  EXPECT_TRUE(e->DeviceFlags.ConnectAndVerifyDeviceName);
  EXPECT_TRUE(e->DeviceFlags.NeedPairing);
  EXPECT_FALSE(e->DeviceFlags.EnableHandyProtocol);
  EXPECT_EQ(e->DeviceFlags.WriteWithResponseCharacteristic, (std::map<std::string, bool>{{"startStop", true}}));
  EXPECT_EQ(e->DeviceFlags.OverrideInstructionTransition, SyncTransitionNever);
  EXPECT_EQ(e->DeviceFlags.OverrideInstructionWakeup, SyncWakeupSteady);
  EXPECT_EQ(e->Config.UpdateLimitMilliseconds(), 250);
  EXPECT_EQ(e->Config.SpeedArray, (json{1, 2, 3}));
  ASSERT_NE(e->LocalNameMatch, nullptr);
  ASSERT_NE(e->MDataMatch, nullptr);

  ASSERT_EQ(e->Config.SpeedInstructionChains.size(), 2u);
  const auto& one = e->Config.SpeedInstructionChains.at("1");
  EXPECT_EQ(one.Seq(), 1);
  EXPECT_EQ(one.Label(), "Speed1");
  EXPECT_EQ(one.Count(), 5);
}

TEST(DriverRegistryLoad, UnsetOptionsAndPatternsStayEmpty) {
  json d = GoodDriver("plain");
  d.erase("nameMatch");
  d["manufacturerDataMatch"] = "";
  auto l = Load(json{{"plain", d}});
  auto e = l->registry.Find("plain");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LocalNameMatch, nullptr);
  EXPECT_EQ(e->MDataMatch, nullptr);
  EXPECT_EQ(e->DeviceFlags.OverrideInstructionTransition, SyncTransitionUnset);
  EXPECT_EQ(e->DeviceFlags.OverrideInstructionWakeup, SyncWakeupUnset);
  EXPECT_TRUE(e->DeviceFlags.WriteWithResponseCharacteristic.empty());
  EXPECT_EQ(e->Config.UpdateLimitMilliseconds(), 0);
  EXPECT_EQ(l->registry.MatchLocalName(""), nullptr);
  EXPECT_EQ(l->registry.MatchLocalName("Good"), nullptr);
}

// "07" is a valid integer key: sequence 7, label Speed07, but a lookup of
// speed 7 asks for "7" and finds nothing.
TEST(DriverRegistryLoad, LeadingZeroKeyIsKeptAsWritten) {
  json d = GoodDriver("zero");
  d["speedInstructionExecutionMap"]["07"] = {{{"command", {7}}}};
  d["speedInstructionExecutionMap"]["-1"] = {{{"command", {0}}}};
  d["speedInstructionExecutionMap"]["+2"] = {{{"command", {2}}}};
  auto l = Load(json{{"zero", d}});
  ASSERT_THAT(l->logger.Fatal(), IsEmpty());
  const auto& chains = l->registry.Find("zero")->Config.SpeedInstructionChains;
  ASSERT_TRUE(chains.count("07"));
  EXPECT_EQ(chains.at("07").Seq(), 7);
  EXPECT_EQ(chains.at("07").Label(), "Speed07");
  EXPECT_EQ(chains.count("7"), 0u);
  EXPECT_EQ(chains.at("-1").Seq(), -1);
  EXPECT_EQ(chains.at("+2").Seq(), 2);
}

TEST(DriverRegistryLoad, StopsAtTheFirstFaultyDriver) {
  // Drivers load in key order; "b" is faulty, so "c" is never reached.
  json bad = GoodDriver("b");
  bad["gattServiceID"] = {"12345"};
  auto l = Load(json{{"a", GoodDriver("a")}, {"b", bad}, {"c", GoodDriver("c")}});
  EXPECT_EQ(l->logger.Fatal().size(), 1u);
  EXPECT_NE(l->registry.Find("a"), nullptr);
  EXPECT_EQ(l->registry.Find("b"), nullptr);
  EXPECT_EQ(l->registry.Find("c"), nullptr);
}

TEST(DriverRegistryAdd, ReplacingAnEntryIsLogged) {
  testing::RecordingLogger logger;
  DriverRegistry registry(logger);
  DriverEntry e;
  e.ID = "x";
  e.DeviceName = "<X & Y>";
  registry.Add(e);
  e.DeviceName = "Z";
  registry.Add(e);
  EXPECT_THAT(logger.Lines(), ElementsAre(R"([x] Added Driver Entry: {"id":"x","name":"\u003cX \u0026 Y\u003e"})",
                                          R"([x] Overriding Existing Driver Entry: {"id":"x","name":"Z"})"));
  EXPECT_EQ(registry.Find("x")->DeviceName, "Z");
}

// Drivers play copies of an entry's chains: moving a copy's position leaves
// the registry's chain where it was.
TEST(DriverRegistryLoad, CopiesOfAnEntryHaveChainsOfTheirOwn) {
  auto l = Load(json{{"good", GoodDriver("good")}});
  DriverEntry copy = *l->registry.Find("good");
  auto& chain = copy.Config.SpeedInstructionChains.at("1");
  chain.Next();
  chain.Next();
  EXPECT_EQ(chain.PeekAtNextIndex(), 2);
  EXPECT_EQ(l->registry.Find("good")->Config.SpeedInstructionChains.at("1").PeekAtNextIndex(), 0);
}

TEST(DriverConfig, UpdateLimitTruncatesWithinRange) {
  DriverConfig c;
  const std::vector<std::pair<double, int64_t>> cases = {
      {0, 0}, {250.7, 250}, {-3.9, -3}, {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {std::nan(""), 0}};
  for (const auto& [in, out] : cases) {
    c.CommandUpdateLimit = in;
    EXPECT_EQ(c.UpdateLimitMilliseconds(), out) << in;
  }
}

TEST(ConfigValueCleanup, ListsAreRebuiltAndObjectsKept) {
  json value = {{"0", {{{"command", {1, 2}}}}}};
  EXPECT_EQ(CleanupMapValue(value), value);
  json list = {1, json::array({2, 3}), {{"a", {4}}}};
  EXPECT_EQ(CleanupMapValue(list), list);
  EXPECT_EQ(CleanupInterfaceArray(json::array()), json::array());
  EXPECT_EQ(CleanupInterfaceMap(value), value);
  EXPECT_EQ(CleanupMapValue(json("text")), json("text"));
}

}  // namespace
}  // namespace velnor::bt
