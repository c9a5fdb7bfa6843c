#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Peripherals described once and set up on either runtime backend, so that
// the central's tests that do not depend on one backend run on both.
namespace velnor::bluetooth::testing {

struct CharacteristicSpec {
  std::string uuid;                     // 4 hex digits on the Bluetooth base UUID
  std::vector<std::string> properties;  // "read", "write", "write_without_response", "notify", "indicate"
  std::vector<uint8_t> value;
};

struct ServiceSpec {
  std::string uuid;
  std::vector<CharacteristicSpec> characteristics;
};

struct PeripheralSpec {
  std::string address;
  std::string name;
  int16_t rssi = -55;
  std::map<uint16_t, std::vector<uint8_t>> manufacturer_data;
  bool refuses_pairing = false;
  std::vector<ServiceSpec> services;
};

// A write that reached a peripheral.
struct WrittenValue {
  std::string characteristic;  // full lower-case UUID text
  std::vector<uint8_t> bytes;
  bool with_response = false;
};

class PeripheralWorld {
 public:
  virtual ~PeripheralWorld() = default;

  // Replaces the peripherals and makes this world's backend the runtime in use.
  virtual void Load(const std::vector<PeripheralSpec>& peripherals) = 0;
  virtual void Notify(const std::string& address, const std::string& characteristic,
                      const std::vector<uint8_t>& value) = 0;
  virtual void LoseLink(const std::string& address) = 0;
  virtual std::vector<WrittenValue> Writes(const std::string& address) = 0;
  virtual bool Paired(const std::string& address) = 0;
  // Waits for the backend's pending completions and events.
  virtual bool Quiesce() = 0;
};

// The simulator, and bluetoothd's fake on a bus of the test's.
std::unique_ptr<PeripheralWorld> NewSimulatedWorld();
std::unique_ptr<PeripheralWorld> NewFakeBluezWorld();

// "fff1" as the full text "0000fff1-0000-1000-8000-00805f9b34fb".
std::string FullUuid(const std::string& short_uuid);

}  // namespace velnor::bluetooth::testing
