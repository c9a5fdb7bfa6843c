// The world and the air log named by the environment, as the device host's
// end-to-end tests use them. One test per process: the simulator reads its
// environment once, at its first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bluetooth/adapter.h"
#include "bluetooth/gatt.h"
#include "platform/winrt-sim/sim.h"

namespace velnor::winrt_sim {
namespace {

TEST(SimEnvironmentTest, ReadsTheWorldFileAndWritesTheAirLog) {
  const std::string dir = ::testing::TempDir();
  const std::string world_path = dir + "/winrt_sim_world.json";
  const std::string air_path = dir + "/winrt_sim_air.jsonl";
  {
    std::ofstream world(world_path);
    world << R"({"peripherals": [{"address": "aa:bb:cc:dd:ee:01", "local_name": "LVS-Env",
                  "services": [{"uuid": "fff0", "characteristics": [{"uuid": "fff1", "properties": ["write"]}]}]}]})";
  }
  setenv("VELNOR_SIM_BT_WORLD", world_path.c_str(), 1);
  setenv("VELNOR_SIM_BT_AIRLOG", air_path.c_str(), 1);

  bluetooth::Adapter adapter;
  ASSERT_FALSE(adapter.Enable());
  bluetooth::Address address;
  address.Set("AA:BB:CC:DD:EE:01");
  auto [device, err] = adapter.Connect(address, bluetooth::ConnectionSettings{});
  ASSERT_FALSE(err) << err.Text();
  auto [services, serr] = device->DiscoverServices({});
  ASSERT_FALSE(serr);
  ASSERT_EQ(services.size(), 1u);
  auto [characteristics, cerr] = services[0].DiscoverCharacteristics({});
  ASSERT_FALSE(cerr);
  ASSERT_EQ(characteristics.size(), 1u);
  ASSERT_EQ(characteristics[0].WriteWithoutResponse(std::vector<uint8_t>{0x0a, 0xff}).first, 2);
  ASSERT_FALSE(device->Disconnect());

  std::ifstream air(air_path);
  std::string line;
  ASSERT_TRUE(std::getline(air, line));
  const auto entry = nlohmann::json::parse(line);
  EXPECT_EQ(entry.at("address"), "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(entry.at("characteristic"), "0000fff1-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(entry.at("bytes"), "0aff");
  EXPECT_EQ(entry.at("withResponse"), true);  // the characteristic only takes writes with response
  EXPECT_GE(entry.at("time").get<double>(), 0.0);
  EXPECT_FALSE(std::getline(air, line));
}

}  // namespace
}  // namespace velnor::winrt_sim
