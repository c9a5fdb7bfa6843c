// The built-in driver document: its form, the drivers given in full, and the
// facts that each family of drivers shares.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "velnor-core/sprintf.h"
#include "velnor-native-bt/device_instruction_chain.h"
#include "velnor-native-bt/master_driver_config.h"
#include "velnor-native-bt/testing/built_in_registry_test.h"

namespace velnor::bt {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// One test compares this list with the document in order, another with the registry in any order.
// A new driver goes in at its place in the document, and the literal 72s, the family sizes and the
// command totals below change with it.
const std::vector<std::string> kDriverIDs = {
    "kiirookeon", "kiirooonyx", "kiiroopearl", "kiirootitan", "lhdesireknickervibe", "lipstick", "lvscalor",
    "lvsdiamo", "lvsdolce", "lvsdomi", "lvsedge", "lvsexomoon", "lvsferri", "lvsgemini", "lvsgush", "lvshush",
    "lvshyphy", "lvslush", "lvsmax", "lvsnora", "lvsosci", "lvssexmachine", "magicmotionawaken", "magicmotionbobi",
    "magicmotionbunny", "magicmotioncrystalduo", "magicmotiondante", "magicmotioneidolon", "magicmotionequinox",
    "magicmotionflamingo", "magicmotionflamingot", "magicmotionfugu", "magicmotionfugu2", "magicmotionkegelmaster",
    "magicmotionlotos", "magicmotionnyx", "magicmotionsolstice", "magicmotionsolsticex", "magicmotionsundae",
    "magicmotionumi", "magicmotionvini", "magicmotionvini2", "magicmotionxone", "magicmotionzenith", "rubjoy",
    "satisfyerbullseye", "satisfyerdeepdiver", "satisfyerdoubleflex", "satisfyerdualpleasure", "satisfyerepicduo",
    "satisfyerhotlover", "satisfyerlovetriangle", "satisfyermonoflex", "satisfyerpowermasturbator",
    "satisfyerrotatorplug", "satisfyersunray", "satisfyersweetseal", "satisfyertopsecret", "satisfyertwirlingjoy",
    "satisfyertwirlingproplus", "satisfyerultrapowerbullet", "sayberx", "svakomalex", "svakomella", "svakomhannes",
    "svakomphoenix", "svakomsam", "svakomvick", "thehandy", "wevibeditto", "wevibejive", "wevibeverge"};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class BuiltInDrivers : public BuiltInRegistryTest {
 protected:
  // The drivers whose ID begins with the prefix.
  static std::vector<const DriverEntry*> Family(const std::string& prefix) {
    // These are borrowed pointers into the registry's entries, in the order Entries() gives, and
    // hold only while registry_ keeps them.
    std::vector<const DriverEntry*> out;
    for (const auto& [id, entry] : registry_->Entries())
      if (StartsWith(id, prefix)) out.push_back(entry.get());
    return out;
  }

  template <class Pred>
  static int CountIf(const std::vector<const DriverEntry*>& drivers, Pred pred) {
    return static_cast<int>(std::count_if(drivers.begin(), drivers.end(), pred));
  }

  // Every command instruction of the entry's speed table, as read.
  static std::vector<json> Commands(const DriverEntry& e) {
    // Reads the raw JSON table, not the chains built from it, so that a command keeps its JSON
    // kind, list or text; delays and repeats are left out.
    std::vector<json> out;
    for (const auto& [speed, list] : e.Config.SpeedInstructionExecutionMap.items())
      for (const auto& instruction : list)
        if (instruction.contains("command")) out.push_back(instruction["command"]);
    return out;
  }

  static bool AllCommandsAre(const DriverEntry& e, bool text) {
    auto commands = Commands(e);
    // all_of is true for an empty list, so an entry without a single command must be turned down
    // separately.
    return !commands.empty() && std::all_of(commands.begin(), commands.end(), [&](const json& c) {
      return text ? c.is_string() : c.is_array();
    });
  }
};

TEST(MasterDriverConfigText, IsOneLineFollowedByOneLineFeed) {
  std::string_view text = masterDriverConfig;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.front(), '{');
  EXPECT_TRUE(json::accept(text));
}

// The compiled-in text is the readable source, key order included.
TEST(MasterDriverConfigText, IsTheReadableSourceOnOneLine) {
  std::ifstream in(VELNOR_DRIVER_DOCUMENT, std::ios::binary);
  ASSERT_TRUE(in) << VELNOR_DRIVER_DOCUMENT;
  // ordered_json keeps the keys in source order where plain json would sort them. dump() without
  // an indent writes one line with no line feed, so one is added before the two are compared byte
  // by byte.
  auto source = nlohmann::ordered_json::parse(in);
  EXPECT_EQ(source.dump() + "\n", masterDriverConfig);
}

// The published list of driver IDs, in the document's order.
TEST(MasterDriverConfigText, HoldsThePublishedDriverIDsInOrder) {
  auto document = nlohmann::ordered_json::parse(masterDriverConfig);
  std::vector<std::string> keys;
  for (const auto& [key, driver] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, kDriverIDs);
}

// Texts and figures the drivers' published description states: each held
// exactly by the document.
TEST(MasterDriverConfigText, HoldsEveryPublishedValue) {
  const auto document = json::parse(masterDriverConfig);
  struct Value {
    const char* driver;
    const char* key;
    json value;
  };
  for (const Value& v : {Value{"lvsgush", "nameMatch", "^LVS-ED"}, Value{"magicmotionawaken", "nameMatch", "^Lipstick$"},
                         Value{"lipstick", "manufacturerDataMatch", "fd004164"},
                         Value{"satisfyerbullseye", "manufacturerDataMatch", "^5d00000027(bf|c0)$"},
                         Value{"thehandy", "updateLimit", 250}, Value{"kiirookeon", "updateLimit", 250}}) {
    // A missing key gives null here, which differs from the expected value and fails with driver
    // and key named; a missing driver makes at() throw.
    EXPECT_EQ(document.at(v.driver).value(v.key, json()), v.value) << v.driver << " " << v.key;
  }

  // Commands, delays and repeats over every speed table.
  int byte_lists = 0, texts = 0;
  std::vector<double> delays;
  for (const auto& [id, driver] : document.items())
    for (const auto& [speed, list] : driver.at("speedInstructionExecutionMap").items())
      for (const auto& instruction : list) {
        if (instruction.contains("command")) {
          // The bools add as 0 or 1. A command that is neither list nor text moves neither counter
          // and shows up only in the totals below.
          byte_lists += instruction["command"].is_array();
          texts += instruction["command"].is_string();
        } else if (instruction.contains("delay")) {
          delays.push_back(instruction["delay"].get<double>());
        } else {
          // The nested braces make the object {"repeat":true}, so a false repeat, an additional
          // key or an unknown kind of instruction fails here.
          EXPECT_EQ(instruction, (json{{"repeat", true}})) << id;
        }
      }
  // Adding or dropping a single command anywhere in the document changes one of these two totals,
  // so both are updated along with it.
  EXPECT_EQ(byte_lists, 1236);
  EXPECT_EQ(texts, 362);
  // On an empty vector min_element returns end(), which must not be dereferenced.
  ASSERT_FALSE(delays.empty());
  EXPECT_EQ(*std::min_element(delays.begin(), delays.end()), 20);
  EXPECT_EQ(*std::max_element(delays.begin(), delays.end()), 1500);

  // The keys that no field takes, and how many drivers carry each.
  std::map<std::string, int> ignored;
  // The indexing creates a key at 0 before adding 0 or 1, so a key that no driver carries would
  // still appear in the map, with count 0.
  for (const auto& [id, driver] : document.items())
    for (const char* key : {"loader", "type", "speedScale", "speedClippingPoint", "specialInstructionExecutionMap"})
      ignored[key] += driver.contains(key);
  EXPECT_EQ(ignored, (std::map<std::string, int>{{"loader", 4},
                                                 {"type", 4},
                                                 {"speedScale", 3},
                                                 {"speedClippingPoint", 3},
                                                 {"specialInstructionExecutionMap", 1}}));
  for (const auto& [id, driver] : document.items()) {
    if (!driver.contains("specialInstructionExecutionMap")) continue;
    const json& special = driver["specialInstructionExecutionMap"];
    // The decoder passes over this table, yet its one list must still build a chain. at() throws
    // if the single key is not "startCommand", and only the error of the result is looked at.
    ASSERT_EQ(special.size(), 1u) << id;
    auto [chain, err] = NewDeviceInstructionChain(0, "start", special.at("startCommand"));
    EXPECT_FALSE(err) << id << ": " << err.Text();
  }
}

// Looks at the load from three sides: nothing fatal was logged, the registry holds exactly the
// listed IDs, and the log tells of 72 additions and ends with the summary.
TEST_F(BuiltInDrivers, LoadsAllSeventyTwoWithoutAFault) {
  EXPECT_THAT(registry_logger_->Fatal(), ElementsAre());
  std::vector<std::string> ids;
  for (const auto& [id, entry] : registry_->Entries()) ids.push_back(id);
  EXPECT_THAT(ids, UnorderedElementsAreArray(kDriverIDs));

  auto lines = registry_logger_->Lines();
  int added = 0;
  // Only the fixed part of the line is searched for, so each driver's own line counts once
  // whatever its ID; one complete line is checked at the end.
  for (const auto& line : lines) added += line.find("] Added Driver Entry: {\"id\":\"") != std::string::npos;
  EXPECT_EQ(added, 72);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "72 drivers available");
  EXPECT_TRUE(registry_logger_->HasLine(R"([kiirookeon] Added Driver Entry: {"id":"kiirookeon","name":"KEON"})"));
}

// The four drivers given in full, exactly as the document holds them, keys in
// their order. Transcribed from the drivers' published tables.
TEST_F(BuiltInDrivers, FullDriversAreReproducedByteForByte) {
  const std::map<std::string, std::string> expected = {
    {"thehandy",
     R"json({"id":"thehandy","name":"The Handy","nameMatch":"^The Handy","description":"Controls The Handy interactive stroker","gattServiceID":["1775244D-6B43-439B-877C-060F2D9BED07"],"gattCharacteristicID":{"default":"1775FF55-6B43-439B-877C-060F2D9BED07","handshake":"1775FF51-6B43-439B-877C-060F2D9BED07"},"enableWriteWithResponse":["default"],"enableHandyProtocol":true,"updateLimit":250,"speedInstructionExecutionMap":{"0":[{"command":[1000,0],"options":"preservetype"}],"1":[{"command":[300,60],"options":"preservetype"},{"delay":300},{"command":[300,0],"options":"preservetype"},{"delay":1300},{"repeat":true}],"2":[{"command":[730,90],"options":"preservetype"},{"delay":788},{"command":[730,0],"options":"preservetype"},{"delay":788},{"repeat":true}],"3":[{"command":[557,100],"options":"preservetype"},{"delay":615},{"command":[557,0],"options":"preservetype"},{"delay":615},{"repeat":true}],"4":[{"command":[400,100],"options":"preservetype"},{"delay":430},{"command":[400,0],"options":"preservetype"},{"delay":430},{"repeat":true}],"5":[{"command":[343,90],"options":"preservetype"},{"delay":360},{"command":[343,0],"options":"preservetype"},{"delay":360},{"repeat":true}],"6":[{"command":[270,90],"options":"preservetype"},{"delay":287},{"command":[270,10],"options":"preservetype"},{"delay":287},{"repeat":true}],"7":[{"command":[195,80],"options":"preservetype"},{"delay":235},{"command":[195,10],"options":"preservetype"},{"delay":235},{"repeat":true}],"8":[{"command":[187,80],"options":"preservetype"},{"delay":200},{"command":[187,0],"options":"preservetype"},{"delay":200},{"repeat":true}],"9":[{"command":[150,75],"options":"preservetype"},{"delay":185},{"command":[150,0],"options":"preservetype"},{"delay":185},{"repeat":true}],"10":[{"command":[155,70],"options":"preservetype"},{"delay":155},{"command":[155,0],"options":"preservetype"},{"delay":155},{"repeat":true}]}})json"},
    {"satisfyerbullseye",
     R"json({"id":"satisfyerbullseye","name":"Bullseye","nameMatch":"^Bullseye","manufacturerDataMatch":"^5d00000027(bf|c0)$","description":"Controls the Satisfyer Bullseye","gattServiceID":["51361500-C5E7-47C7-8A6E-47EBC99D80E8","51361600-C5E7-47C7-8A6E-47EBC99D80E8"],"gattCharacteristicID":{"default":"51361502-C5E7-47C7-8A6E-47EBC99D80E8","startStop":"51361501-C5E7-47C7-8A6E-47EBC99D80E8"},"connectAndVerifyDeviceName":true,"enableWriteWithResponse":["startStop"],"enablePairing":true,"speedInstructionExecutionMap":{"0":[{"command":[0,0,0,0]},{"command":[7],"target":"startStop"}],"1":[{"command":[1],"target":"startStop"},{"command":[48,48,48,48]},{"delay":300},{"command":[0,0,0,0]},{"delay":1300},{"repeat":true}],"2":[{"command":[1],"target":"startStop"},{"command":[50,50,50,50]},{"delay":450},{"command":[0,0,0,0]},{"delay":1200},{"repeat":true}],"3":[{"command":[1],"target":"startStop"},{"command":[56,56,56,56]},{"delay":450},{"command":[0,0,0,0]},{"delay":850},{"repeat":true}],"4":[{"command":[1],"target":"startStop"},{"command":[60,60,60,60]},{"delay":300},{"command":[30,30,30,30]},{"delay":600},{"repeat":true}],"5":[{"command":[1],"target":"startStop"},{"command":[66,66,66,66]},{"delay":300},{"command":[35,35,35,35]},{"delay":450},{"repeat":true}],"6":[{"command":[1],"target":"startStop"},{"command":[66,66,66,66]},{"delay":300},{"command":[40,40,40,40]},{"delay":300},{"repeat":true}],"7":[{"command":[1],"target":"startStop"},{"command":[72,72,72,72]},{"delay":300},{"command":[50,50,50,50]},{"delay":200},{"repeat":true}],"8":[{"command":[1],"target":"startStop"},{"command":[90,90,90,90]},{"delay":300},{"command":[66,66,66,66]},{"delay":200},{"repeat":true}],"9":[{"command":[1],"target":"startStop"},{"command":[100,100,100,100]},{"delay":200},{"command":[80,80,80,80]},{"delay":200},{"repeat":true}],"10":[{"command":[1],"target":"startStop"},{"command":[100,100,100,100]},{"delay":300},{"repeat":true}]}})json"},
    {"rubjoy",
     R"json({"id":"rubjoy","name":"Rubjoy","nameMatch":"^Bluno","description":"Rubjoy Stroking Male Pleasure Robot","gattServiceID":["dfb0"],"gattCharacteristicID":{"default":"dfb1"},"speedInstructionTransition":"auto","speedInstructionWakeup":"fast","speedInstructionExecutionMap":{"0":[{"command":[69,68,32,49,53,48,48,13,10]},{"delay":20},{"command":[80,32,49,48,48,48,32,49,48,48,48,13,10]}],"1":[{"command":[69,68,32,49,48,55,48,13,10]},{"delay":20},{"command":[80,32,56,53,48,32,56,53,48,13,10]},{"delay":600},{"command":[80,32,49,49,53,48,32,49,49,53,48,13,10]},{"delay":980},{"repeat":true}],"2":[{"command":[69,68,32,49,50,52,48,13,10]},{"delay":20},{"command":[80,32,55,53,52,32,55,53,52,13,10]},{"delay":903},{"command":[80,32,49,50,52,54,32,49,50,52,54,13,10]},{"delay":883},{"repeat":true}],"3":[{"command":[69,68,32,49,49,53,48,13,10]},{"delay":20},{"command":[80,32,55,57,48,32,55,57,48,13,10]},{"delay":717},{"command":[80,32,49,50,49,48,32,49,50,49,48,13,10]},{"delay":697},{"repeat":true}],"4":[{"command":[69,68,32,49,48,55,48,13,10]},{"delay":20},{"command":[80,32,56,48,50,32,56,48,50,13,10]},{"delay":505},{"command":[80,32,49,49,57,56,32,49,49,57,56,13,10]},{"delay":485},{"repeat":true}],"5":[{"command":[69,68,32,49,48,48,48,13,10]},{"delay":20},{"command":[80,32,56,48,50,32,56,48,50,13,10]},{"delay":428},{"command":[80,32,49,49,57,56,32,49,49,57,56,13,10]},{"delay":408},{"repeat":true}],"6":[{"command":[69,68,32,57,48,48,13,10]},{"delay":20},{"command":[80,32,56,51,50,32,56,51,50,13,10]},{"delay":350},{"command":[80,32,49,49,54,56,32,49,49,54,56,13,10]},{"delay":330},{"repeat":true}],"7":[{"command":[69,68,32,56,48,48,13,10]},{"delay":20},{"command":[80,32,56,51,50,32,56,51,50,13,10]},{"delay":285},{"command":[80,32,49,49,54,56,32,49,49,54,56,13,10]},{"delay":265},{"repeat":true}],"8":[{"command":[69,68,32,55,48,48,13,10]},{"delay":20},{"command":[80,32,56,52,52,32,56,52,52,13,10]},{"delay":245},{"command":[80,32,49,49,53,54,32,49,49,53,54,13,10]},{"delay":225},{"repeat":true}],"9":[{"command":[69,68,32,54,48,48,13,10]},{"delay":20},{"command":[80,32,56,52,52,32,56,52,52,13,10]},{"delay":220},{"command":[80,32,49,49,53,54,32,49,49,53,54,13,10]},{"delay":200},{"repeat":true}],"10":[{"command":[69,68,32,53,48,48,13,10]},{"delay":20},{"command":[80,32,56,51,50,32,56,51,50,13,10]},{"delay":183},{"command":[80,32,49,49,54,56,32,49,49,54,56,13,10]},{"delay":163},{"repeat":true}]}})json"},
    {"kiirookeon",
     R"json({"id":"kiirookeon","name":"KEON","nameMatch":"^[Kk][Ee][Oo][Nn]","description":"Controls the Keon adult toy","gattServiceID":["00001900-0000-1000-8000-00805F9B34FB"],"gattCharacteristicID":{"default":"1902"},"updateLimit":250,"speedInstructionExecutionMap":{"0":[{"command":[0,0,0,0,0]}],"1":[{"command":[4,0,26,0,50]},{"delay":600},{"command":[0,0,0,0,0]},{"delay":1000},{"repeat":true}],"2":[{"command":[4,0,10,0,82]}],"3":[{"command":[4,0,18,0,70]}],"4":[{"command":[4,0,26,0,66]}],"5":[{"command":[4,0,32,0,66]}],"6":[{"command":[4,0,36,0,56]}],"7":[{"command":[4,0,48,0,56]}],"8":[{"command":[4,0,56,0,52]}],"9":[{"command":[4,0,64,0,52]}],"10":[{"command":[4,0,100,0,56]}]}})json"},
  };
  auto document = nlohmann::ordered_json::parse(masterDriverConfig);
  for (const auto& [id, text] : expected) {
    // Indexing a document that is not const would insert a null for a missing ID, so presence is
    // settled first.
    ASSERT_TRUE(document.contains(id)) << id;
    EXPECT_EQ(document[id].dump(), text) << id;
  }
}

TEST_F(BuiltInDrivers, FamiliesHaveTheirSize) {
  const std::map<std::string, int> sizes = {{"magicmotion", 22}, {"lvs", 16}, {"satisfyer", 16},
                                            {"svakom", 6},       {"kiiroo", 4}, {"wevibe", 3}};
  int in_families = 0;
  for (const auto& [prefix, size] : sizes) {
    EXPECT_EQ(Family(prefix).size(), static_cast<size_t>(size)) << prefix;
    in_families += size;
  }
  // 22 + 16 + 16 + 6 + 4 + 3 = 67, and no prefix begins another, so no driver is counted twice; 72
  // - 67 leaves the five named below.
  EXPECT_EQ(72 - in_families, 5);
  for (const char* other : {"lhdesireknickervibe", "lipstick", "rubjoy", "sayberx", "thehandy"})
    EXPECT_NE(registry_->Find(other), nullptr) << other;
}

TEST_F(BuiltInDrivers, MagicMotionShareOneServiceAndCharacteristic) {
  auto mm = Family("magicmotion");
  // The first driver serves as the pattern for the rest, so the test needs no identifier of its
  // own; front() relies on the family not being empty.
  const auto& first = mm.front()->Config;
  ASSERT_EQ(first.GATTServiceID.size(), 1u);
  // A full UUID is 32 hexadecimal digits and 4 hyphens, 36 characters.
  EXPECT_EQ(first.GATTServiceID[0].size(), 36u);
  for (const auto* e : mm) {
    EXPECT_EQ(e->Config.GATTServiceID, first.GATTServiceID) << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID, first.GATTCharacteristicID) << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID.size(), 1u) << e->ID;
    EXPECT_TRUE(AllCommandsAre(*e, false)) << e->ID;
  }
  // Fifteen of the 22 have "default" flagged for writing with response, looked up in the entry's
  // flags rather than in the configured list.
  EXPECT_EQ(CountIf(mm, [](auto* e) { return e->DeviceFlags.WriteWithResponseCharacteristic.count("default") > 0; }),
            15);
}

TEST_F(BuiltInDrivers, LovenseHaveAServiceOfTheirOwnAndTextCommands) {
  std::set<std::string> services, characteristics;
  for (const auto* e : Family("lvs")) {
    ASSERT_EQ(e->Config.GATTServiceID.size(), 1u) << e->ID;
    EXPECT_EQ(e->Config.GATTServiceID[0].size(), 36u) << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID.at("default").size(), 36u) << e->ID;
    services.insert(e->Config.GATTServiceID[0]);
    characteristics.insert(e->Config.GATTCharacteristicID.at("default"));
    EXPECT_TRUE(AllCommandsAre(*e, true)) << e->ID;
    EXPECT_TRUE(e->DeviceFlags.WriteWithResponseCharacteristic.empty()) << e->ID;
  }
  // A set drops duplicates, so 16 members from 16 drivers mean that no two drivers share a
  // service, and the same holds for the characteristics.
  EXPECT_EQ(services.size(), 16u);
  EXPECT_EQ(characteristics.size(), 16u);
}

// A Lovense device's advertised name carries its type letters; each letter
// code selects the service whose identifier begins with the code's ASCII
// (a single letter padded with "0"). A name is admitted only by the driver
// that lists its code's service, and a code whose service no driver lists is
// admitted by none: such a device would connect, map nothing and never move.
TEST_F(BuiltInDrivers, LovenseNamesReachOnlyTheDriverOfTheirService) {
  const std::vector<std::string> codes = {"P",  "W", "Z",  "S",  "O",  "B",  "C",  "L",  "LA", "V",  "X",
                                          "R",  "F", "J",  "ED", "EB", "T",  "EI", "N",  "EA", "Q",  "EF",
                                          "EL", "U", "SD", "H",  "FS", "BA", "CA", "OC", "EZ", "A"};
  // For "P" the padded text is "P0" and the result "5030"; "ED" needs no padding and gives "4544".
  // The digits above 9 come out in lower case, as in "4a30" for "J", and the comparison below is
  // case-sensitive.
  auto prefix_of = [](const std::string& code) {
    std::string padded = code.size() == 1 ? code + "0" : code, hex;
    for (char c : padded) hex += Sprintf("%02x", c);
    return hex;
  };
  for (const auto& code : codes) {
    // The digits end the letter code, so "LVS-L01" for "L" cannot be taken for "LVS-LA01" for
    // "LA".
    const std::string name = "LVS-" + code + "01";
    std::vector<std::string> expected, matched;
    for (const auto* e : Family("lvs")) {
      // The expected driver is found by its service and the matched one by its name pattern, two
      // separate settings of the same entry. Both lists are filled in one pass and so share their
      // order, which lets them be compared directly.
      if (e->Config.GATTServiceID[0].rfind(prefix_of(code), 0) == 0) expected.push_back(e->ID);
      // LocalNameMatch is tested for null before use. PartialMatch finds the pattern anywhere in
      // the name unless the pattern anchors itself.
      if (e->LocalNameMatch && re2::RE2::PartialMatch(name, *e->LocalNameMatch)) matched.push_back(e->ID);
    }
    EXPECT_EQ(matched, expected) << name;
    EXPECT_LE(expected.size(), 1u) << code;
  }
  // Each driver's service is the one of its own letters, and its description
  // says whether that is confirmed or inferred.
  for (const auto* e : Family("lvs")) {
    const auto& d = e->Config.Description;
    EXPECT_TRUE(d.find("confirmed for this model") != std::string::npos ||
                d.find("inferred") != std::string::npos)
        << e->ID;
  }
}

// Names as devices advertise them, and the driver each reaches.
TEST_F(BuiltInDrivers, AdvertisedNamesReachTheirDriver) {
  // An empty ID means that no driver may answer. "^Lipstick$" is anchored at both ends, which
  // leaves "Lipstick2" to the lipstick driver. "^LVS-ED" is case-sensitive: it takes "LVS-ED01"
  // for lvsgush but not "LVS-Edge", and "LVS-Gush" does not fit it either.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Lipstick2", "lipstick"},   {"Lipstick", "magicmotionawaken"}, {"LVS-Edge37", "lvsedge"},
      {"LVS-Edge", "lvsedge"},     {"LVS-ED01", "lvsgush"},           {"LVS-S35", "lvslush"},
      {"LVS-Domi39", "lvsdomi"},   {"LVS-Hush41", "lvshush"},         {"LVS-A011", ""},
      {"LVS-FS01", ""},            {"LVS-EZ01", ""},                  {"LVS-Gush", ""},
      {"KeOn", "kiirookeon"},      {"The Handy", "thehandy"},         {"Bluno", "rubjoy"}};
  for (const auto& [name, id] : names) {
    auto entry = registry_->MatchLocalName(name);
    EXPECT_EQ(entry ? entry->ID : "", id) << name;
  }
}

// Two Satisfyer manufacturer-data patterns are open prefixes; only a text
// holding lipstick's unanchored pattern after one of them matches two drivers.
TEST_F(BuiltInDrivers, ManufacturerDataMatchesOneDriverButAfterAnOpenPrefix) {
  std::vector<const DriverEntry*> open;
  // A pattern that does not end in "$" also accepts longer texts. back() needs each of these
  // patterns to be non-empty.
  for (const auto* e : Family("satisfyer"))
    if (e->Config.ManufacturerDataMatch.back() != '$') open.push_back(e);
  ASSERT_EQ(open.size(), 2u);
  // Goes through all entries instead of stopping at the first hit, since the test is about double
  // matches.
  auto matching = [&](const std::string& text) {
    std::vector<std::string> ids;
    for (const auto& [id, e] : registry_->Entries())
      if (e->MDataMatch && re2::RE2::PartialMatch(text, *e->MDataMatch)) ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(matching("5d00000027ad"), std::vector<std::string>{"satisfyerultrapowerbullet"});
  // lipstick's pattern "fd004164" has no anchors and is found behind the prefix "5d00000027ad", so
  // both drivers match.
  EXPECT_EQ(matching("5d00000027adfd004164"), (std::vector<std::string>{"lipstick", "satisfyerultrapowerbullet"}));
  EXPECT_EQ(matching("5d000000279efd004164"), (std::vector<std::string>{"lipstick", "satisfyerrotatorplug"}));
  // Bullseye's "^5d00000027(bf|c0)$" must end right after "bf", so the added digits rule it out
  // and lipstick alone is left.
  EXPECT_EQ(matching("5d00000027bffd004164"), std::vector<std::string>{"lipstick"});
  EXPECT_EQ(matching("5d00000027bf"), std::vector<std::string>{"satisfyerbullseye"});
}

TEST_F(BuiltInDrivers, SatisfyerShareTheirServicesAndVerifyByManufacturerData) {
  const std::string primary = "51361500-C5E7-47C7-8A6E-47EBC99D80E8";
  const std::string second = "51361600-C5E7-47C7-8A6E-47EBC99D80E8";
  auto sf = Family("satisfyer");
  for (const auto* e : sf) {
    const auto& s = e->Config.GATTServiceID;
    // Vectors compare in order, so the second service may be absent but may not stand first.
    EXPECT_TRUE(s == std::vector<std::string>{primary} || s == (std::vector<std::string>{primary, second})) << e->ID;
    EXPECT_TRUE(e->Config.GATTCharacteristicID.count("default") && e->Config.GATTCharacteristicID.count("startStop"))
        << e->ID;
    EXPECT_NE(e->MDataMatch, nullptr) << e->ID;
    EXPECT_TRUE(e->DeviceFlags.ConnectAndVerifyDeviceName) << e->ID;
    // Comparing the whole map shows that "startStop" is flagged and that nothing else is,
    // "default" included.
    EXPECT_EQ(e->DeviceFlags.WriteWithResponseCharacteristic, (std::map<std::string, bool>{{"startStop", true}}))
        << e->ID;
    EXPECT_TRUE(AllCommandsAre(*e, false)) << e->ID;
  }
  EXPECT_EQ(CountIf(sf, [&](auto* e) { return e->Config.GATTServiceID.size() == 2; }), 10);
  EXPECT_EQ(CountIf(sf, [](auto* e) { return e->DeviceFlags.NeedPairing; }), 15);
  EXPECT_EQ(CountIf(sf, [](auto* e) { return e->Config.GATTCharacteristicID.count("heater") > 0; }), 1);
}

TEST_F(BuiltInDrivers, SvakomKiirooAndWeVibeFamilyFacts) {
  for (const auto* e : Family("svakom")) {
    ASSERT_EQ(e->Config.GATTServiceID.size(), 1u) << e->ID;
    // Four characters are a 16-bit UUID in its short form, where a full UUID has 36.
    EXPECT_EQ(e->Config.GATTServiceID[0].size(), 4u) << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID.at("default").size(), 4u) << e->ID;
    EXPECT_TRUE(AllCommandsAre(*e, false)) << e->ID;
  }

  auto kiiroo = Family("kiiroo");
  for (const auto* e : kiiroo) {
    ASSERT_EQ(e->Services.size(), 1u) << e->ID;
    // The parsed service is compared, not the configured text. kiirookeon gives the UUID in full
    // and the other three give four digits; a short UUID stands for the Bluetooth base UUID with
    // those digits put in, so all four come to the same value.
    EXPECT_EQ(e->Services[0].String(), "00001900-0000-1000-8000-00805f9b34fb") << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID, (std::map<std::string, std::string>{{"default", "1902"}})) << e->ID;
    EXPECT_TRUE(AllCommandsAre(*e, false)) << e->ID;
  }
  EXPECT_EQ(CountIf(kiiroo, [](auto* e) { return e->Config.GATTServiceID[0].size() == 4; }), 3);
  EXPECT_EQ(CountIf(kiiroo, [](auto* e) { return e->DeviceFlags.NeedPairing; }), 1);
  EXPECT_EQ(CountIf(kiiroo, [](auto* e) { return e->Config.CommandUpdateLimit == 250; }), 1);

  auto wevibe = Family("wevibe");
  for (const auto* e : wevibe) {
    EXPECT_EQ(e->Config.GATTServiceID, wevibe.front()->Config.GATTServiceID) << e->ID;
    EXPECT_EQ(e->Config.GATTServiceID[0].size(), 36u) << e->ID;
    EXPECT_EQ(e->Config.GATTCharacteristicID, wevibe.front()->Config.GATTCharacteristicID) << e->ID;
    EXPECT_EQ(e->DeviceFlags.WriteWithResponseCharacteristic.count("default"), 1u) << e->ID;
    EXPECT_TRUE(AllCommandsAre(*e, false)) << e->ID;
  }
}

TEST_F(BuiltInDrivers, CharacteristicKeysInUse) {
  std::map<std::string, int> uses;
  for (const auto& [id, e] : registry_->Entries())
    for (const auto& [key, uuid] : e->Config.GATTCharacteristicID) uses[key]++;
  // The whole map is compared, so a fifth key fails as well. The 16 uses of "startStop" are the
  // Satisfyer drivers, "heater" belongs to one of these, and "handshake" to The Handy.
  EXPECT_EQ(uses, (std::map<std::string, int>{{"default", 72}, {"startStop", 16}, {"heater", 1}, {"handshake", 1}}));
  // Every command names a configured characteristic.
  for (const auto& [id, e] : registry_->Entries())
    for (const auto& [speed, list] : e->Config.SpeedInstructionExecutionMap.items())
      for (const auto& instruction : list) {
        if (instruction.contains("command")) {
          // A command without "target" counts as aimed at "default"; a target outside the driver's
          // own keys would leave it without a characteristic to write to.
          EXPECT_TRUE(e->Config.GATTCharacteristicID.count(instruction.value("target", "default"))) << id;
        }
      }
}

TEST_F(BuiltInDrivers, SpeedTablesDelaysAndRepeats) {
  std::vector<std::string> zero_to_ten, zero_to_eight;
  // Sends 0 to 8 into one list and 9 and 10 into the other; the insert then puts the first nine
  // before them, so the longer list runs from "0" to "10".
  for (int i = 0; i <= 10; i++) (i <= 8 ? zero_to_eight : zero_to_ten).push_back(std::to_string(i));
  zero_to_ten.insert(zero_to_ten.begin(), zero_to_eight.begin(), zero_to_eight.end());
  for (const auto& [id, e] : registry_->Entries()) {
    std::vector<std::string> keys;
    // Here the built chains are read, and three things must agree: under speed "7" the chain has
    // sequence number 7 and the label "Speed7". stoi throws on a key that is no number.
    for (const auto& [speed, chain] : e->Config.SpeedInstructionChains) {
      keys.push_back(speed);
      EXPECT_EQ(chain.Seq(), std::stoi(speed)) << id;
      EXPECT_EQ(chain.Label(), "Speed" + speed) << id;
      EXPECT_GT(chain.Count(), 0) << id;
    }
    // The map sorts its keys as texts, "10" before "2", so the order is left out of the
    // comparison. lhdesireknickervibe alone ends at speed 8.
    EXPECT_THAT(keys, UnorderedElementsAreArray(id == "lhdesireknickervibe" ? zero_to_eight : zero_to_ten)) << id;
    for (const auto& [speed, list] : e->Config.SpeedInstructionExecutionMap.items())
      for (const auto& instruction : list) {
        if (instruction.contains("command")) continue;
        if (instruction.contains("delay")) {
          EXPECT_TRUE(instruction["delay"].is_number_integer()) << id;
          EXPECT_GE(instruction["delay"].get<double>(), 20) << id << " " << speed;
          EXPECT_LE(instruction["delay"].get<double>(), 1500) << id << " " << speed;
        } else {
          EXPECT_EQ(instruction, (json{{"repeat", true}})) << id;
        }
      }
  }
}

// A chain that repeats must wait somewhere, or the executor would write as
// fast as it can; a repeat stands only last.
TEST_F(BuiltInDrivers, RepeatingChainsDelayAndRepeatLast) {
  for (const auto& [id, e] : registry_->Entries())
    for (const auto& [speed, chain] : e->Config.SpeedInstructionChains) {
      const auto& list = chain.InstructionList();
      bool delays = false;
      for (size_t i = 0; i < list.size(); i++) {
        // Updated before the repeat is looked at, so it covers the instructions so far. With
        // start, level, delay and repeat in the list it turns true at i = 2, and the repeat at i =
        // 3 = 4 - 1 passes both checks. A chain without a repeat meets no check.
        delays = delays || list[i].Type == InstructionDelay;
        if (list[i].Type == InstructionRepeat) {
          EXPECT_EQ(i, list.size() - 1) << id << " " << speed;
          EXPECT_TRUE(delays) << id << " " << speed;
        }
      }
    }
}

// Byte lists hold bytes: a value outside 0-255 would be cut to its low eight
// bits without a word, so the document must not hold one.
TEST_F(BuiltInDrivers, ByteListsHoldBytesAndTextsAreNotEmpty) {
  for (const auto& [id, e] : registry_->Entries())
    for (const auto& [speed, list] : e->Config.SpeedInstructionExecutionMap.items())
      for (const auto& instruction : list) {
        // Commands marked "preservetype" are exempt because their numbers may exceed a byte, as
        // The Handy's [1000,0] does; value() gives an empty text when there are no options.
        if (!instruction.contains("command") || instruction.value("options", "") == "preservetype") continue;
        const json& c = instruction["command"];
        if (c.is_string()) {
          EXPECT_FALSE(c.get<std::string>().empty()) << id;
          continue;
        }
        ASSERT_TRUE(c.is_array()) << id;
        EXPECT_FALSE(c.empty()) << id << " " << speed;
        // Negative and fractional numbers are not unsigned, and && stops before get<int>, so an
        // element that is no number fails the check instead of throwing.
        for (const auto& b : c) EXPECT_TRUE(b.is_number_unsigned() && b.get<int>() <= 255) << id << " " << b;
      }
}

// Each level stays within its device's documented range, and the top speed
// reaches the top of it.
TEST_F(BuiltInDrivers, LevelsStayWithinEachDevicesRange) {
  // The level values a command carries, by family.
  auto levels = [](const std::string& id, const json& c) -> std::vector<int> {
    if (c.is_string()) {  // the numbers in a text command
      std::vector<int> out;
      std::string t = c.get<std::string>();
      // "AT+SPD" has six characters, so index 6 is the digit behind it: "AT+SPD3" gives 3. Only
      // one digit is read.
      if (StartsWith(t, "AT+SPD")) return {t[6] - '0'};
      if (t.find("Air:Level:") == 0) return {};  // the pump's own range is checked below
      // A number follows each colon, and stoi stops at the first character that is no digit: a
      // text like "A:12:7;" gives 12 and then 7. A colon with no number behind it makes stoi
      // throw, which fails the test.
      for (size_t i = t.find(':'); i != std::string::npos; i = t.find(':', i + 1)) out.push_back(std::stoi(t.substr(i + 1)));
      return out;
    }
    std::vector<int> b;
    for (const auto& v : c) b.push_back(v.get<int>());
    // A command of 12 bytes has one level, at index 9. One of any other length is read as having a
    // second at index 14 and so needs at least 15 bytes.
    if (StartsWith(id, "magicmotion") || id == "lipstick")
      return b.size() == 12 ? std::vector<int>{b[9]} : std::vector<int>{b[9], b[14]};
    if (StartsWith(id, "satisfyer")) return b.size() == 1 ? std::vector<int>{} : b;  // 1 byte: start/stop
    // Two levels share byte 3, one in each half: 0xF4 gives 15 and 4, which is why the family's
    // top is 15.
    if (StartsWith(id, "wevibe")) return {b[3] >> 4, b[3] & 0x0F};
    if (id == "lhdesireknickervibe") return {b[2]};
    // Stands before the general svakom rule, which reads another byte. 0xFF is taken as level 0;
    // as 255 it would exceed the top of 3.
    if (id == "svakomalex") return {b[4] == 0xFF ? 0 : b[4]};
    if (StartsWith(id, "svakom")) return {b[5]};
    if (id == "kiiroopearl" || id == "kiirootitan") return {b[1]};
    // The strokers have no level rule and end here; no prefix in top fits them either, so the loop
    // below skips them before it asks.
    return {};
  };
  const std::map<std::string, int> top = {
      {"lvs", 20},      {"magicmotion", 100}, {"lipstick", 100},  {"satisfyer", 100}, {"wevibe", 15},
      {"lhdesire", 127}, {"svakomalex", 3},   {"svakomphoenix", 19}, {"svakom", 10},   {"kiiroopearl", 100},
      {"kiirootitan", 100}, {"sayberx", 4}};
  int checked = 0;
  for (const auto& [id, e] : registry_->Entries()) {
    int max = -1;  // of the longest prefix that fits
    size_t longest = 0;
    // For svakomalex "svakom" fits first with 10, then the longer "svakomalex" replaces it with 3;
    // for svakomella only 10 remains. A shorter prefix never replaces a longer one, so the order
    // of the map does not matter.
    for (const auto& [prefix, m] : top)
      if (StartsWith(id, prefix) && prefix.size() > longest) {
        longest = prefix.size();
        max = m;
      }
    if (max < 0) continue;
    checked++;
    int seen_at_top = 0;
    std::string top_speed = id == "lhdesireknickervibe" ? "8" : "10";
    for (const auto& [speed, list] : e->Config.SpeedInstructionExecutionMap.items())
      for (const auto& instruction : list) {
        if (!instruction.contains("command")) continue;
        const json& c = instruction["command"];
        if (c.is_string() && c.get<std::string>().find("Air:Level:") == 0) {
          // The prefix is ten characters long, so the level starts at index 10. It does not enter
          // seen_at_top, which is measured against another range.
          EXPECT_LE(std::stoi(c.get<std::string>().substr(10)), 3) << id;
          continue;
        }
        for (int v : levels(id, c)) {
          EXPECT_GE(v, 0) << id << " " << speed;
          EXPECT_LE(v, max) << id << " " << speed;
          // The highest level in any command of the top speed is kept, since a pattern may also
          // fall to lower levels there. In Bullseye's speed 10 the start command adds none and
          // [100,100,100,100] brings it to 100.
          if (speed == top_speed) seen_at_top = std::max(seen_at_top, v);
          // Speed 0 must stop the device, so each level in its commands has to be 0, not merely
          // within the range.
          if (speed == "0") {
            EXPECT_EQ(v, 0) << id;
          }
        }
      }
    // Equality fails when the top speed stays below the maximum; the bound inside the loop has
    // already caught values above it.
    EXPECT_EQ(seen_at_top, max) << id;
  }
  EXPECT_EQ(checked, 72 - 4);  // all but the strokers: keon, onyx, rubjoy, handy
}

TEST_F(BuiltInDrivers, OnlyTheHandyUsesTheHandyProtocol) {
  for (const auto& [id, e] : registry_->Entries()) {
    // Comparing the flag with the condition checks both ways: The Handy has it, and no other
    // driver does.
    EXPECT_EQ(e->DeviceFlags.EnableHandyProtocol, id == "thehandy") << id;
    EXPECT_FALSE(e->DeviceName.empty()) << id;
  }
  auto rubjoy = registry_->Find("rubjoy");
  EXPECT_EQ(rubjoy->DeviceFlags.OverrideInstructionTransition, SyncTransitionAuto);
  EXPECT_EQ(rubjoy->DeviceFlags.OverrideInstructionWakeup, SyncWakeupFast);
}

}  // namespace
}  // namespace velnor::bt
