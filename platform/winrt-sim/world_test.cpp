/*
 * Feeds JSON text straight to ParseWorld and checks both halves of the pair it returns. The first
 * test runs a table of malformed worlds through one loop and looks for the reason in the error
 * text. The second parses one terse world, so its expectations pin down the normalised spellings
 * and the values filled in for settings left out. The tests share no state.
 */
#include "platform/winrt-sim/world.h"

#include <gtest/gtest.h>

namespace velnor::winrt_sim {
namespace {

TEST(ParseWorldTest, BadWorldsAreRefusedWithTheReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  for (const Case& c : {
           // "[]" is valid JSON of the wrong kind, while "{" is not JSON at all, so the two take
           // different errors.
           Case{"[]", "the world is a JSON object"},
           Case{"{", "bad world: "},
           Case{R"({"peripherals": [{"address": "01:23:45:67:89"}]})", "twelve hexadecimal digits"},
           Case{R"({"peripherals": [{"address": "01:23:45:67:89:AB", "local_name": "x",
                  "manufacturer_data": [{"company": 1, "data": "0g"}]}]})",
                "bad hexadecimal digit"},
           Case{R"({"peripherals": [{"address": "01:23:45:67:89:AB", "services": [{"uuid": "fff"}]}]})", "bad UUID"},
           Case{R"({"peripherals": [{"address": "01:23:45:67:89:AB", "services": [{"uuid": "fff0",
                  "characteristics": [{"uuid": "fff1", "properties": ["fly"]}]}]}]})",
                "unknown property fly"},
           Case{R"({"faults": [{"member": "GattSession.Close", "effect": "explode"}]})", "unknown effect explode"},
           Case{R"({"lost_link_writes": "vanish"})", "lost_link_writes: error or unreachable"},
           Case{R"({"peripherals": [{"address": "01:23:45:67:89:AB", "cached_services": [{"uuid": "fff"}]}]})",
                "cache service: bad UUID"},
       }) {
    auto [world, err] = ParseWorld(c.json);
    ASSERT_TRUE(err) << c.json;
    // A substring is enough: context may be added around a reason, but rewording the reason itself
    // fails here.
    EXPECT_NE(err.Text().find(c.reason), std::string::npos) << err.Text();
  }
}

TEST(ParseWorldTest, ShortFormsAndDefaults) {
  auto [world, err] = ParseWorld(R"({"peripherals": [{"address": "aa:bb:cc:dd:ee:ff", "local_name": "N",
      "services": [{"uuid": "fff0", "characteristics": [{"uuid": "12345678"}]}]}],
      "faults": [{"member": "GattSession.Close", "characteristic": "FFF1"}]})");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(world.peripherals.size(), 1u);
  const auto& p = *world.peripherals[0];
  EXPECT_EQ(p.address, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(p.address_number, 0xAABBCCDDEEFFu);
  // The JSON lists no packets; the local_name alone yields this one.
  ASSERT_EQ(p.packets.size(), 1u);
  EXPECT_EQ(p.packets[0].local_name, "N");
  EXPECT_FALSE(p.can_pair);
  // Four digits fill the low half of the first group and eight fill it whole; the rest is the
  // Bluetooth base UUID.
  EXPECT_EQ(p.services[0]->text, "0000fff0-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(p.services[0]->characteristics[0]->text, "12345678-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(p.services[0]->characteristics[0]->properties, 0x0Au);  // read and write
  ASSERT_EQ(world.faults.size(), 1u);
  EXPECT_EQ(world.faults[0].effect, "fail");
  // No characteristic in this world is fff1, so a fault may name one that no peripheral has.
  EXPECT_EQ(world.faults[0].characteristic, "0000fff1-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(world.faults[0].count, -1);
  // Nothing heard only by active scans, nothing cached, writes on a lost link fail.
  EXPECT_FALSE(p.packets[0].scan_response);
  EXPECT_FALSE(p.cached_services);
  EXPECT_FALSE(p.services[0]->characteristics[0]->cached_value);
  EXPECT_FALSE(world.unreachable_writes);
}

}  // namespace
}  // namespace velnor::winrt_sim
