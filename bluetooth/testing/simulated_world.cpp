/*
 * Sets up described peripherals on the simulator by turning the specs into one JSON world
 * document. Load has to come first: it selects the simulator as the runtime and hands it the
 * peripherals that the other calls name by address. The class keeps no data of its own, so
 * everything it reports comes from the simulator's state, which all instances share.
 */
#include <nlohmann/json.hpp>

#include "bluetooth/testing/peripheral_world.h"
#include "platform/runtime-choice/choice.h"
#include "platform/winrt-sim/sim.h"

namespace velnor::bluetooth::testing {

namespace {

// High nibble first, two lower-case digits per byte: {0x0A, 0xFF} gives "0aff", and no bytes give
// "".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

class SimulatedWorld final : public PeripheralWorld {
 public:
  void Load(const std::vector<PeripheralSpec>& peripherals) override {
    using nlohmann::json;
    json world{{"latency_ms", 1}, {"advertisement_interval_ms", 5}, {"peripherals", json::array()}};
    for (const auto& p : peripherals) {
      // A peripheral with neither name nor manufacturer data still advertises, with an empty
      // object as its packet.
      json packet = json::object();
      if (!p.name.empty()) packet["local_name"] = p.name;
      json data = json::array();
      for (const auto& [company, bytes] : p.manufacturer_data) data.push_back({{"company", company}, {"data", Hex(bytes)}});
      if (!data.empty()) packet["manufacturer_data"] = data;
      json services = json::array();
      for (const auto& s : p.services) {
        json characteristics = json::array();
        for (const auto& c : s.characteristics)
          characteristics.push_back({{"uuid", c.uuid}, {"properties", c.properties}, {"value", Hex(c.value)}});
        services.push_back({{"uuid", s.uuid}, {"characteristics", characteristics}});
      }
      // A refusing peripheral still has can_pair true; only "fails" tells it from one that pairs.
      world["peripherals"].push_back({{"address", p.address},
                                      {"rssi", p.rssi},
                                      {"advertisements", json::array({packet})},
                                      {"pairing", {{"can_pair", true}, {"fails", p.refuses_pairing}}},
                                      {"services", services}});
    }
    runtime_choice::Use(runtime_choice::Backend::Simulator);
    winrt_sim::Reset(world.dump());
  }
  void Notify(const std::string& address, const std::string& characteristic,
              const std::vector<uint8_t>& value) override {
    winrt_sim::Notify(address, characteristic, value);
  }
  void LoseLink(const std::string& address) override { winrt_sim::LoseLink(address); }
  std::vector<WrittenValue> Writes(const std::string& address) override {
    std::vector<WrittenValue> out;
    // Keeps the log's order; an address without entries gives an empty list.
    for (const auto& e : winrt_sim::AirLog())
      if (e.address == address) out.push_back({e.characteristic, e.bytes, e.with_response});
    return out;
  }
  bool Paired(const std::string& address) override { return winrt_sim::IsPaired(address); }
  bool Quiesce() override { return winrt_sim::Quiesce(); }
};

}  // namespace

std::unique_ptr<PeripheralWorld> NewSimulatedWorld() { return std::make_unique<SimulatedWorld>(); }

// Neither length nor case is checked: "FFF1" stays upper case and would not equal the lower-case
// text of UUID::String.
std::string FullUuid(const std::string& short_uuid) { return "0000" + short_uuid + "-0000-1000-8000-00805f9b34fb"; }

}  // namespace velnor::bluetooth::testing
