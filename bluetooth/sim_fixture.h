#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/adapter.h"
#include "platform/winrt-sim/sim.h"

namespace velnor::bluetooth::testing {

inline constexpr const char* kAddress = "01:23:45:67:89:AB";

// One peripheral with a name in its scan response and a manufacturer-data
// packet, a pairing that needs confirming, and two services. The platform's
// cache remembers an older layout and an old value of fff2: only a central
// that scans actively and reads uncached sees the peripheral as it is.
inline std::string SampleWorld(const std::string& faults = "[]", const std::string& extra = "") {
  return R"({"latency_ms": 1, "advertisement_interval_ms": 5, )" + extra + R"(
    "peripherals": [{
      "address": "01:23:45:67:89:AB", "rssi": -55, "mtu": 185,
      "advertisements": [
        {"local_name": "LVS-Test", "scan_response": true},
        {"manufacturer_data": [{"company": 65520, "data": "0102"}, {"company": 65520, "data": "0304"}]}],
      "pairing": {"can_pair": true},
      "services": [
        {"uuid": "fff0", "characteristics": [
          {"uuid": "fff1", "properties": ["write", "write_without_response"]},
          {"uuid": "fff2", "properties": ["read", "notify", "indicate"], "value": "00112233445566778899",
           "cached_value": "ffff"},
          {"uuid": "fff3", "properties": ["write"]},
          {"uuid": "fff4", "properties": ["read"], "value": ""},
          {"uuid": "fff5", "properties": ["indicate"]}]},
        {"uuid": "180a", "characteristics": []}],
      "cached_services": [
        {"uuid": "fff0", "characteristics": [
          {"uuid": "fff1", "properties": ["write"]},
          {"uuid": "fff9", "properties": ["read", "write"]}]}]}],
    "faults": )" + faults + "}";
}

inline std::string OneFault(const std::string& member, const std::string& effect, int status = 0) {
  return R"([{"member": ")" + member + R"(", "effect": ")" + effect + R"(", "status": )" + std::to_string(status) +
         "}]";
}

// Values that runtime threads hand to a test, and a wait for them.
template <class T>
struct Collector {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<T> items;

  void Add(T value) {
    std::lock_guard lock(mu);
    items.push_back(std::move(value));
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return items.size() >= n; });
  }
};

// Each test runs in a fresh simulated world and must leave no runtime object
// alive behind it.
class SimTest : public ::testing::Test {
 protected:
  void Load(const std::string& world) {
    ASSERT_FALSE(winrt_sim::Reset(world)) << world;
    ASSERT_FALSE(adapter.Enable());
  }
  void SetUp() override { Load(SampleWorld()); }
  void TearDown() override {
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0) << "runtime objects leaked";
  }

  Address SampleAddress() {
    Address a;
    a.Set(kAddress);
    return a;
  }

  Adapter adapter;
};

}  // namespace velnor::bluetooth::testing
