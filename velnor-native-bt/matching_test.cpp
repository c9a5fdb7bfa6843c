// Recognising advertisements by local name and manufacturer data with the
// built-in drivers.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velnor-native-bt/manufacturer_data_text.h"
#include "velnor-native-bt/testing/built_in_registry_test.h"

namespace velnor::bt {
namespace {

using bluetooth::ManufacturerDataMap;

// Checks the built-in registry in two ways. NameMatch and the registry's own lookups yield one
// entry at most, while AllNameMatches and AllDataMatches try the pattern of every entry
// themselves. The second way shows two drivers claiming the same device, which a lookup that
// returns a single entry cannot reveal. The helpers are static and use the shared registry_, so
// the thread test can call NameMatch without a fixture object.
class Matching : public BuiltInRegistryTest {
 protected:
  // Every entry whose pattern matches, whatever the order of the scan.
  static std::vector<std::string> AllNameMatches(const std::string& name) {
    std::vector<std::string> ids;
    // An entry without a name pattern is skipped, because LocalNameMatch is tested before it is
    // dereferenced. PartialMatch finds a pattern anywhere in the name unless the pattern has
    // anchors of its own: ^Lipstick$ takes "Lipstick" but not "Lipstick2".
    for (const auto& [id, e] : registry_->Entries())
      if (e->LocalNameMatch && re2::RE2::PartialMatch(name, *e->LocalNameMatch)) ids.push_back(id);
    return ids;
  }
  static std::vector<std::string> AllDataMatches(const ManufacturerDataMap& data) {
    // The data patterns are searched in hexadecimal text, not raw bytes, so the map is converted
    // once and the same text is tried against each entry that has such a pattern.
    std::string text = ConvertManufacturerDataToString(data);
    std::vector<std::string> ids;
    for (const auto& [id, e] : registry_->Entries())
      if (e->MDataMatch && re2::RE2::PartialMatch(text, *e->MDataMatch)) ids.push_back(id);
    return ids;
  }
  // A miss comes back as an empty string, so a table can write "" for a name no driver may take
  // and compare it like an ID.
  static std::string NameMatch(const std::string& name) {
    auto e = registry_->MatchLocalName(name);
    return e ? e->ID : "";
  }
};

TEST(ManufacturerDataText, CompanyLittleEndianThenBytes) {
  EXPECT_EQ(ConvertManufacturerDataToString({}), "");
  EXPECT_EQ(ConvertManufacturerDataToString({{0x005D, {0x00, 0x00, 0x27, 0xBF}}}), "5d00000027bf");
  // A company without data still contributes its four digits.
  EXPECT_EQ(ConvertManufacturerDataToString({{0x026C, {}}}), "6c02");
  // Either company may come first, so both joinings are accepted. 0x00FD gives fd00 and 0xABCD
  // gives cdab, and the byte 0x0F keeps its leading zero as 0f.
  std::string two = ConvertManufacturerDataToString({{0x00FD, {0x41, 0x64}}, {0xABCD, {0x0F}}});
  EXPECT_TRUE(two == "fd004164cdab0f" || two == "cdab0ffd004164") << two;
}

// Advertised names (or manufacturer data) that the devices of each driver are
// documented to send, and the forms its name pattern takes by design. Each
// must be recognised by that driver and by no other.
TEST_F(Matching, EveryDriverRecognisesItsDevicesAndNoOtherDoes) {
  // Each row is a driver ID with names that must lead to it alone. A row for a driver not yet in
  // this table or in models also raises the count checked at the end of the test.
  const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"kiirookeon", {"KEON", "Keon R2", "KeOn", "KEON WIFI"}},
      {"kiirooonyx", {"Onyx2.1", "Onyx+", "Realm1.1", "Rey"}},
      {"kiiroopearl", {"Pearl2.1", "Pearl2+", "Pearl 2+", "Pearl3", "Pearl 3"}},
      {"kiirootitan", {"Titan1.1"}},
      {"lhdesireknickervibe", {"KNICKER VIBE"}},
      {"lipstick", {"Lipstick2"}},
      {"lvscalor", {"LVS-T12", "LVS-Calor"}},
      {"lvsdiamo", {"LVS-R10", "LVS-Diamo"}},
      {"lvsdolce", {"LVS-J11", "LVS-Dolce"}},
      {"lvsdomi", {"LVS-Domi39", "LVS-W30"}},
      {"lvsedge", {"LVS-Edge36", "LVS-Edge37", "LVS-Edge", "LVS-P36"}},
      {"lvsexomoon", {"LVS-EF10", "LVS-Exomoon"}},
      {"lvsferri", {"LVS-X10", "LVS-Ferri"}},
      {"lvsgemini", {"LVS-N10", "LVS-Gemini"}},
      {"lvsgush", {"LVS-ED10"}},
      {"lvshush", {"LVS-Hush41", "LVS-Z36"}},
      {"lvshyphy", {"LVS-EB10", "LVS-Hyphy"}},
      {"lvslush", {"LVS-S35", "LVS-Lush"}},
      {"lvsmax", {"LVS-B11", "LVS-Max"}},
      {"lvsnora", {"LVS-C20", "LVS-Nora"}},
      {"lvsosci", {"LVS-O10", "LVS-Osci"}},
      {"lvssexmachine", {"LVS-F10", "LVS-Sex Machine"}},
      {"magicmotionawaken", {"Lipstick"}},
      {"magicmotionbobi", {"bobi2"}},
      {"magicmotionbunny", {"funone"}},
      {"magicmotioncrystalduo", {"funkegel"}},
      {"magicmotiondante", {"Magic Cell"}},
      {"magicmotioneidolon", {"Eidolon"}},
      {"magicmotionequinox", {"Sword"}},
      {"magicmotionflamingo", {"Flamingo", "Flamingo Max"}},
      {"magicmotionflamingot", {"Flamingo T"}},
      {"magicmotionfugu", {"Fugu", "Magic Fugu"}},
      {"magicmotionfugu2", {"Fugu2"}},
      {"magicmotionkegelmaster", {"Smart Bean", "Magic Bean"}},
      {"magicmotionlotos", {"Magic Lotos"}},
      {"magicmotionnyx", {"nyx"}},
      {"magicmotionsolstice", {"Curve"}},
      {"magicmotionsolsticex", {"Solstice X"}},
      {"magicmotionsundae", {"Magic Sundi"}},
      {"magicmotionumi", {"umi"}},
      {"magicmotionvini", {"Smart Mini Vibe3", "Smart Mini Vibe"}},
      {"magicmotionvini2", {"Magic Vini"}},
      {"magicmotionxone", {"Xone"}},
      {"magicmotionzenith", {"funwand"}},
      {"rubjoy", {"Bluno"}},
      {"satisfyerbullseye", {"Bullseye"}},
      {"satisfyerdeepdiver", {"Deep Diver", "SF Deep Diver"}},
      {"satisfyertopsecret", {"Top Secret"}},
      {"satisfyertwirlingproplus", {"Twirling Pro+"}},
      {"sayberx", {"SayberX"}},
      {"svakomalex", {"Alex NEO", "S63E Alex NEO"}},
      {"svakomella", {"Ella NEO", "Ella Neo"}},
      {"svakomhannes", {"Hannes NEO"}},
      {"svakomphoenix", {"Phoenix NEO"}},
      {"svakomsam", {"Sam Neo 2", "Sam Neo 2 Pro"}},
      {"svakomvick", {"Vick NEO", "Vick Neo"}},
      {"thehandy", {"The Handy"}},
      {"wevibeditto", {"Ditto"}},
      {"wevibejive", {"Jive"}},
      {"wevibeverge", {"Verge"}},
  };
  // Satisfyer devices may advertise no name; their model numbers (company
  // 0x005D, then 00 00 and the model as a big-endian 16-bit number) carry them.
  const std::vector<std::pair<std::string, std::vector<uint16_t>>> models = {
      {"satisfyerbullseye", {10175, 10176}},
      {"satisfyerdeepdiver", {10146, 10147}},
      {"satisfyerdoubleflex", {10065, 10066, 10067, 10068}},
      {"satisfyerdualpleasure", {10081, 10082}},
      {"satisfyerepicduo", {10167}},
      {"satisfyerhotlover", {10059, 10060, 10061}},
      {"satisfyerlovetriangle", {10024, 10025}},
      {"satisfyermonoflex", {10062, 10063, 10064}},
      {"satisfyerpowermasturbator", {10185}},
      {"satisfyerrotatorplug", {10142, 10143, 10144, 10145}},
      {"satisfyersunray", {10177, 10178, 10179}},
      {"satisfyersweetseal", {10148, 10149}},
      {"satisfyertopsecret", {10169, 10170, 10171}},
      {"satisfyertwirlingjoy", {10154, 10155, 10156}},
      {"satisfyertwirlingproplus", {10203, 10204}},
      {"satisfyerultrapowerbullet", {10157, 10158}},
  };
  // A set, because a driver may have several names and may appear in both tables, yet must count
  // once.
  std::set<std::string> recognised;
  for (const auto& [id, list] : names)
    for (const auto& name : list) {
      // ElementsAre with one ID demands exactly one match, so this fails both when the driver
      // misses its device and when a second driver also takes it. NameMatch then checks that the
      // registry's own lookup agrees.
      EXPECT_THAT(AllNameMatches(name), ::testing::ElementsAre(id)) << name;
      EXPECT_EQ(NameMatch(name), id) << name;
      recognised.insert(id);
    }
  for (const auto& [id, list] : models)
    for (uint16_t model : list) {
      // The high byte goes first, and the second cast keeps just the low one. Model 10175 is
      // 0x27BF, so the data is 00 00 27 BF and the searched text is "5d00000027bf".
      ManufacturerDataMap data = {{0x005D, {0x00, 0x00, static_cast<uint8_t>(model >> 8), static_cast<uint8_t>(model)}}};
      EXPECT_THAT(AllDataMatches(data), ::testing::ElementsAre(id)) << model;
      auto e = registry_->MatchManufacturerData(data);
      EXPECT_EQ(e ? e->ID : "", id) << model;
      recognised.insert(id);
    }
  // The lipstick can be recognised by data as well, from the text "fd004164". Its ID is not
  // inserted here because its row in names has already added it.
  ManufacturerDataMap lipstick = {{0x00FD, {0x41, 0x64}}};
  EXPECT_THAT(AllDataMatches(lipstick), ::testing::ElementsAre("lipstick"));
  // 60 drivers come from names and 16 from models. Four are in both (satisfyerbullseye,
  // satisfyerdeepdiver, satisfyertopsecret and satisfyertwirlingproplus), which leaves 60 + 16 - 4
  // = 72.
  EXPECT_EQ(recognised.size(), 72u);
}

// Pins down where the name patterns stop: wrong letter case, a missing or extra suffix, and
// relatives of supported devices. An empty expected ID means that no driver may take the name.
// Some rows are positive, such as "Flamingo T2", which must reach the Flamingo T driver rather
// than the plain Flamingo one.
TEST_F(Matching, NearNamesAreNotConfused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lipstick2", "lipstick"},        // not magicmotionawaken, whose pattern is ^Lipstick$
      {"LVS-Edge", "lvsedge"},          // not lvsgush: ^LVS-ED counts case
      {"KeOn", "kiirookeon"},
      {"lvs-edge", ""},
      {"The handy", ""},
      {"Flamingo T2", "magicmotionflamingot"},
      {"Fugu3", ""},
      {"Jive 2", ""},                    // another protocol
      {"Pearl2", ""},                    // another service
      {"PEARL", ""},
      {"ONYX", ""},
      {"Titan", ""},
      {"Alex NEO 2", ""},
      {"Phoenix Neo 2", ""},
      {"Sam Neo", ""},
      {"Vick Neo 2", ""},
      {"X-Ring 0F313B", ""},             // the remote ring, no output device
      {"LVS-A011", ""},                  // type letters whose service no driver lists
      {"LVS-FS10", ""},
      {"LVS-EZ10", ""},
      {"Top Secret+", ""},
      {"Smart Bean3", ""},
      {"LVS-SD10", ""},
      {"", ""},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(NameMatch(name), id) << name;
    // At most one rather than exactly one, since many rows expect no match at all. It still
    // catches a name that two patterns accept, even when the lookup happened to return the
    // expected one.
    EXPECT_LE(AllNameMatches(name).size(), 1u) << name;
  }
}

TEST_F(Matching, ManufacturerDataIsAnchoredWhereThePatternSaysSo) {
  // Goes through the registry's lookup, with "" for a miss. No capture is needed because registry_
  // is static.
  auto id = [](const ManufacturerDataMap& data) {
    auto e = registry_->MatchManufacturerData(data);
    return e ? e->ID : "";
  };
  EXPECT_EQ(id({{0x005D, {0x00, 0x00, 0x27, 0xBF}}}), "satisfyerbullseye");
  EXPECT_EQ(id({{0x005D, {0x00, 0x00, 0x27, 0xC0}}}), "satisfyerbullseye");
  // One byte more makes the text "5d00000027bf01". The right digits are still at its start, so
  // this row fails if the pattern loses its anchor at the end.
  EXPECT_EQ(id({{0x005D, {0x00, 0x00, 0x27, 0xBF, 0x01}}}), "");
  // The same data under a neighbouring company begins with 5e00, so the model number alone must
  // not be enough.
  EXPECT_EQ(id({{0x005E, {0x00, 0x00, 0x27, 0xBF}}}), "");
  EXPECT_EQ(id({{0x026C, {0xFF, 0x21}}}), "");
  // With no companies the searched text is empty, and no pattern may accept that.
  EXPECT_EQ(id({}), "");
  // The lipstick's pattern is not anchored: it is found after other data.
  EXPECT_EQ(id({{0x0001, {0x02}}, {0x00FD, {0x41, 0x64, 0x99}}}), "lipstick");
}

// Matching runs on several event threads at once against the one registry.
TEST_F(Matching, ManyThreadsMatchAtOnce) {
  // Threads only count failures here, and the total is checked once they have all finished. It is
  // atomic because they may increment it together.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      // Each pass makes one lookup by name and one by data, so 8 threads of 200 passes make 3200
      // lookups, with both kinds overlapping.
      for (int i = 0; i < 200; i++) {
        if (NameMatch("LVS-Lush") != "lvslush") wrong++;
        auto e = registry_->MatchManufacturerData({{0x005D, {0x00, 0x00, 0x27, 0xBF}}});
        if (!e || e->ID != "satisfyerbullseye") wrong++;
      }
    });
  // The threads use wrong by reference, and destroying a joinable std::thread ends the process, so
  // all are joined before the result is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velnor::bt
