#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bluetooth/adapter.h"
#include "platform/winrt-sim/sim.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/driver_registry.h"
#include "velnor-native-bt/generic_driver.h"
#include "velnor-native-bt/host_device.h"
#include "velnor-native-bt/testing/manual_timers.h"

namespace velnor::bt::testing {

inline constexpr const char* kDeviceAddress = "12:34:56:78:9A:BC";

// The system clock moved on by a shift the test sets; sleeps are real.
class ShiftedClock : public Clock {
 public:
  time_point Now() override { return SystemClock().Now() + std::chrono::milliseconds(shift_ms_.load()); }
  void SleepFor(duration d) override { SystemClock().SleepFor(d); }
  void Shift(std::chrono::milliseconds d) { shift_ms_ += d.count(); }

 private:
  std::atomic<int64_t> shift_ms_{0};
};

// One peripheral at kDeviceAddress with the services given (JSON list).
inline std::string PeripheralWorld(const std::string& services, const std::string& faults = "[]") {
  return R"({"latency_ms": 1, "advertisement_interval_ms": 5, "peripherals": [{"address": ")" +
         std::string(kDeviceAddress) + R"(", "local_name": "Test", "services": )" + services +
         R"(}], "faults": )" + faults + "}";
}

// A generic peripheral: fff1 and fff2 take writes of both kinds, fff3 only
// reads; 180a holds a characteristic whose UUID also holds "FFF".
inline std::string GenericServices() {
  return R"([{"uuid": "fff0", "characteristics": [
      {"uuid": "fff1", "properties": ["write", "write_without_response"]},
      {"uuid": "fff2", "properties": ["write", "write_without_response"]},
      {"uuid": "fff3", "properties": ["read"], "value": "01"}]},
    {"uuid": "180a", "characteristics": [{"uuid": "0000aaaa-0000-1000-8000-00805f9b3fff", "properties": ["write"]}]}])";
}

// A fault of one member, optionally for one characteristic, after `skip`
// calls, `count` times (-1: always).
inline std::string Fault(const std::string& member, const std::string& effect, int status = 0,
                         const std::string& characteristic = "", int skip = 0, int count = -1) {
  nlohmann::json f = {{"member", member}, {"effect", effect}, {"status", status}, {"skip", skip}, {"count", count}};
  if (!characteristic.empty()) f["characteristic"] = characteristic;
  return nlohmann::json::array({f}).dump();
}

// A driver configuration document of one driver "gen" on the generic world.
inline nlohmann::json GenericDriverConfig() {
  using nlohmann::json;
  json speeds = json::object();
  speeds["0"] = json::array({{{"command", {0}}}});
  for (int s = 1; s <= 10; ++s) {
    speeds[std::to_string(s)] = json::array({{{"command", {s}}}, {{"delay", 5}}, {{"command", {0}}},
                                             {{"delay", 5}}, {{"repeat", true}}});
  }
  return json{{"id", "gen"},
              {"name", "Generic"},
              {"nameMatch", "^Test"},
              {"gattServiceID", {"0000fff0-0000-1000-8000-00805f9b34fb", "0000180a-0000-1000-8000-00805f9b34fb"}},
              {"gattCharacteristicID", {{"default", "fff1"}}},
              {"enableWriteWithResponse", {"default"}},
              {"speedInstructionExecutionMap", speeds}};
}

// Counts the disconnections a host Device reports and, like the host, closes
// its driver on each.
struct DisconnectCounter {
  std::atomic<int> count{0};
  Device::DisconnectHandler Handler() {
    return [this](const std::shared_ptr<Device>& device) {
      ++count;
      device->CloseDriver();
    };
  }
};

// A fresh simulated world per test, a connected BLE device, and a check that
// nothing of the runtime is left at the end.
class DriverSimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    record_.reset();
    EXPECT_TRUE(NothingLeft()) << winrt_sim::LiveObjects() << " runtime objects leaked";
  }

  // Writes still on their way hold their characteristic until they return:
  // waits, in real time, until every runtime object is gone.
  static bool NothingLeft() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!winrt_sim::Quiesce() || winrt_sim::LiveObjects() != 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void Load(const std::string& world) {
    ASSERT_FALSE(winrt_sim::Reset(world)) << world;
    ASSERT_FALSE(adapter_.Enable());
  }

  std::shared_ptr<bluetooth::Device> Connect() {
    bluetooth::Address address;
    address.Set(kDeviceAddress);
    auto [device, err] = adapter_.Connect(address, bluetooth::ConnectionSettings{});
    EXPECT_FALSE(err) << err.Text();
    return device;
  }

  // The one entry of a configuration document.
  DriverEntry Entry(const nlohmann::json& config) {
    DriverRegistry registry(logger_);
    nlohmann::json document;
    document[config["id"].get<std::string>()] = config;
    EXPECT_FALSE(registry.LoadYAMLMasterConfig(document.dump()));
    auto entry = registry.Find(config["id"].get<std::string>());
    EXPECT_TRUE(entry);
    return entry ? *entry : DriverEntry{};
  }

  std::shared_ptr<Device> NewRecord() {
    bluetooth::Address address;
    address.Set(kDeviceAddress);
    return std::make_shared<Device>(logger_, "Generic", "Test", kDeviceAddress, address, disconnects_.Handler());
  }

  // A connected record with a generic driver for the entry.
  std::shared_ptr<GenericDriver> MakeGeneric(const DriverEntry& entry) {
    record_ = NewRecord();
    record_->AttachBLEDevice(Connect());
    auto driver = NewGenericDriver(logger_, entry, record_, Environment());
    record_->SetDriver(driver);
    return driver;
  }

  DriverEnvironment Environment() { return DriverEnvironment{&clock_, &timers_}; }

  // Lines logged since the last Mark that hold the text.
  int LinesWith(const std::string& part) const {
    auto lines = logger_.Lines();
    int n = 0;
    for (size_t i = mark_; i < lines.size(); ++i) n += lines[i].find(part) != std::string::npos;
    return n;
  }
  void Mark() { mark_ = logger_.Lines().size(); }

  // Waits in real time until the air log holds n writes.
  bool WaitForAir(size_t n) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (winrt_sim::AirLog().size() < n) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits in real time until a line since the last Mark holds the text.
  bool WaitForLine(const std::string& part) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (LinesWith(part) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  velnor::testing::RecordingLogger logger_;
  ShiftedClock clock_;
  ManualTimers timers_;
  DisconnectCounter disconnects_;
  bluetooth::Adapter adapter_;
  std::shared_ptr<Device> record_;
  size_t mark_ = 0;
};

}  // namespace velnor::bt::testing
