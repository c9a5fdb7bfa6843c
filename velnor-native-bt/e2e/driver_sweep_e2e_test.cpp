// Every built-in driver against a simulated device made from its own entry:
// one host process, one world with a peripheral per driver, every speed level.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "velnor-core/hex_text.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-core/testing/temp_dir.h"
#include "velnor-native-bt/driver_registry.h"
#include "velnor-native-bt/e2e/running_bt_host.h"

namespace velnor::bt::e2e {
namespace {

using namespace std::chrono_literals;

// A local name that the pattern accepts: the first choice of every group and
// class, optional marks dropped, anchors gone.
std::string SampleName(const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '^' || c == '$' || c == '?' || c == ')') continue;
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern[++i];
    } else if (c == '[') {
      out += pattern[i + 1];
      i = pattern.find(']', i);
    } else if (c == '|') {
      int depth = 0;  // skip the other alternatives of the group
      for (; i < pattern.size(); ++i) {
        if (pattern[i] == '(') ++depth;
        if (pattern[i] == ')' && depth-- == 0) break;
      }
    } else if (c != '(') {
      out += c;
    }
  }
  return out;
}

// A characteristic's configured UUID or fragment as the world takes it.
std::string WorldUuid(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Expected {
  std::string characteristic;  // full lower-case UUID text, or a fragment for the Handy
  std::string bytes;           // empty: any write there
};

struct Simulated {
  std::shared_ptr<const DriverEntry> entry;
  std::string address;
  std::map<int, Expected> levels;
};

TEST(DriverSweepE2E, EveryBuiltInDriverIsDiscoveredConnectedAndPlayedAtEveryLevel) {
  testing::RecordingLogger log;
  auto registry = NewDriverRegistry(log);
  ASSERT_EQ(registry->Entries().size(), 72u);

  nlohmann::json peripherals = nlohmann::json::array();
  std::vector<Simulated> devices;
  int n = 0;
  for (const auto& [id, entry] : registry->Entries()) {
    const std::string name = SampleName(entry->Config.NameMatch);
    if (registry->MatchLocalName(name) != entry) {
      ADD_FAILURE() << id << ": no sample name for " << entry->Config.NameMatch << " (tried '" << name << "')";
      continue;
    }
    char address[18];
    std::snprintf(address, sizeof address, "C0:FF:EE:01:00:%02X", static_cast<unsigned char>(++n));
    nlohmann::json characteristics = nlohmann::json::array();
    for (const auto& [key, uuid] : entry->Config.GATTCharacteristicID) {
      const bool withResponse = entry->DeviceFlags.WriteWithResponseCharacteristic.count(key) > 0;
      characteristics.push_back(
          {{"uuid", WorldUuid(uuid)}, {"properties", {withResponse ? "write" : "write_without_response"}}});
    }
    nlohmann::json services = nlohmann::json::array();
    for (size_t s = 0; s < entry->Services.size(); ++s) {
      services.push_back({{"uuid", entry->Services[s].String()},
                          {"characteristics", s == 0 ? characteristics : nlohmann::json::array()}});
    }
    peripherals.push_back({{"address", address}, {"local_name", name}, {"services", services},
                           {"pairing", {{"can_pair", true}}}});

    Simulated sim{entry, address, {}};
    for (const auto& [level, chain] : entry->Config.SpeedInstructionChains) {
      for (const auto& ins : chain.InstructionList()) {
        if (ins.Type != InstructionCommand) continue;
        const std::string target = ins.Attributes.at("Target").get<std::string>();
        Expected e{WorldUuid(entry->Config.GATTCharacteristicID.at(target)), ""};
        if (ins.Attributes.at("Payload").is_binary()) e.bytes = HexText(ins.Attributes.at("Payload").get_binary());
        sim.levels[std::stoi(level)] = e;
        break;
      }
    }
    devices.push_back(sim);
  }

  velnor::testing::TempDir dir;
  const std::string world = dir.Join("drivers.json");
  std::ofstream(world) << nlohmann::json{{"latency_ms", 1}, {"advertisement_interval_ms", 400},
                                         {"peripherals", peripherals}}
                              .dump();
  // A loaded machine may take a while to reach every device: the Part's 20 s
  // before a wanted device is given up.
  RunningBtHost host(world, {{"VELNOR_BT_TEST_NOT_FOUND_MS", "20000"}});
  ASSERT_TRUE(host.SendAction("BT_DISCOVER"));
  for (const auto& d : devices) ASSERT_TRUE(host.SendAction("BT_CONNECT", d.address));
  std::set<std::string> connected;
  ASSERT_TRUE(host.WaitFor(
      [&](const Event& e) {
        if (e.Action() == "BT_DEVICE_CONNECTED") connected.insert(DataOf(e)["Address"].get<std::string>());
        return connected.size() == devices.size();
      },
      1, 30s))
      << connected.size() << " of " << devices.size() << " connected";

  // A write of the expected bytes (or any, for the Handy) to the expected
  // characteristic of the device.
  auto count = [&](const std::vector<AirWrite>& air, const Simulated& d, const Expected& e) {
    size_t k = 0;
    for (const auto& w : air) {
      k += w.address == d.address && w.characteristic.find(e.characteristic) != std::string::npos &&
           (e.bytes.empty() || w.bytes == e.bytes);
    }
    return k;
  };
  for (int level = 0; level <= 10; ++level) {
    SCOPED_TRACE(level);
    nlohmann::json addresses = nlohmann::json::object();
    std::vector<std::pair<const Simulated*, size_t>> waiting;
    const auto air = host.AirLog();
    for (const auto& d : devices) {
      auto it = d.levels.find(level);
      if (it == d.levels.end()) continue;
      addresses[d.address] = d.address;
      waiting.emplace_back(&d, count(air, d, it->second));
    }
    if (waiting.empty()) continue;
    nlohmann::json data = {{{"key", "Speed"}, {"value", level}}, {{"key", "DeviceAddress"}, {"value", addresses}}};
    ASSERT_TRUE(host.SendAction("BT_SEND_SPEED", "", data.dump()));
    const auto until = Steady::now() + 10s;
    std::vector<std::string> missing;
    do {
      std::this_thread::sleep_for(50ms);
      missing.clear();
      const auto now = host.AirLog();
      for (const auto& [d, before] : waiting) {
        if (count(now, *d, d->levels.at(level)) <= before) missing.push_back(d->entry->ID);
      }
    } while (!missing.empty() && Steady::now() < until);
    for (const auto& id : missing) ADD_FAILURE() << id << " did not play its level";
  }
  EXPECT_EQ(host.ShutDown(), 0);
}

}  // namespace
}  // namespace velnor::bt::e2e
