#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace velnor::bluez::testing {

struct FakeCharacteristic {
  std::string uuid;                // full lower-case text
  std::vector<std::string> flags;  // bluetoothd's: "read", "write", "write-without-response", "notify", ...
  std::vector<uint8_t> value;
};

struct FakeService {
  std::string uuid;
  std::vector<FakeCharacteristic> characteristics;
};

struct FakePeripheral {
  std::string address;  // "01:23:45:67:89:AB"
  std::string name;     // empty: none advertised
  int16_t rssi = -60;
  std::map<uint16_t, std::vector<uint8_t>> manufacturer_data;
  bool advertises = true;
  bool refuses_pairing = false;  // Pair answers org.bluez.Error.AuthenticationRejected
  std::vector<FakeService> services;
};

// A write that reached a characteristic, with bluetoothd's write type.
struct FakeWrite {
  std::string address;
  std::string characteristic;
  std::vector<uint8_t> bytes;
  std::string type;  // "request" or "command"
};

// bluetoothd as its D-Bus API shows it, on a bus of the test's: one powered
// adapter hci0 with an object manager at "/", device objects for the
// peripherals (known before any scan, as bluetoothd's cached devices are),
// their advertisements as property changes of the device object while
// discovery runs, and GATT objects once connected. Its calls are recorded.
class FakeBluez {
 public:
  explicit FakeBluez(const std::string& bus_address,
                     std::chrono::milliseconds advertisement_interval = std::chrono::milliseconds(10));
  ~FakeBluez();
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  void AddPeripheral(const FakePeripheral& peripheral);
  void RemoveDevice(const std::string& address);

  void SetPowered(bool powered);
  // Discovery ends without being asked, as when the controller stops it.
  void StopDiscoveryByItself();
  // The link drops: Connected goes false and held writes fail.
  void LoseLink(const std::string& address);
  // The peripheral sends a value; it reaches the bus only while notifying.
  void Notify(const std::string& address, const std::string& characteristic, const std::vector<uint8_t>& value);
  // Writes wait (unanswered) until the link is lost.
  void HoldWrites(bool hold);
  // Waits until this many writes are held; false after five seconds.
  bool WaitForHeldWrites(size_t count);
  // The next call of the method (on any object) fails with this D-Bus error.
  void FailNext(const std::string& method, const std::string& error_name, const std::string& message);

  std::vector<FakeWrite> Writes();
  // Calls in order: "SetDiscoveryFilter Transport=le DuplicateData=true",
  // "StartDiscovery", "Connect 01:23:...", "Pair ...", "RegisterAgent NoInputNoOutput",
  // "RequestConfirmation accepted" and so on.
  std::vector<std::string> Calls();
  bool Paired(const std::string& address);
  bool Connected(const std::string& address);
  bool Discovering();
  std::vector<uint8_t> Value(const std::string& address, const std::string& characteristic);

 private:
  struct Characteristic;
  struct Service;
  struct Device;

  void ExportAdapter();
  void ExportDevice(Device& d);
  void ExportGatt(Device& d);
  std::shared_ptr<Device> FindLocked(const std::string& address);
  Characteristic* FindLocked(Device& d, const std::string& uuid);
  // The injected error of the call, if one is due.
  bool TakeFailure(const std::string& method, sdbus::Error& error);
  void Record(std::string call);
  void Advertise();
  void SetDiscovering(bool discovering);
  void Pair(std::shared_ptr<sdbus::Result<>> result, std::shared_ptr<Device> d);
  void EmitDevice(Device& d, const std::vector<std::string>& properties);

  std::unique_ptr<sdbus::IConnection> connection_;
  const std::chrono::milliseconds interval_;

  std::mutex mu_;
  std::condition_variable changed_;
  bool powered_ = true;
  bool discovering_ = false;
  bool hold_writes_ = false;
  bool stopping_ = false;
  std::string agent_owner_;
  std::string agent_path_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::vector<FakeWrite> writes_;
  std::vector<std::string> calls_;
  std::map<std::string, std::pair<std::string, std::string>> failures_;
  std::vector<std::pair<std::string, sdbus::Result<>>> held_;  // address, pending write

  std::unique_ptr<sdbus::IObject> agent_manager_;
  std::unique_ptr<sdbus::IObject> adapter_;
  std::thread advertiser_;
  std::vector<std::thread> helpers_;
};

}  // namespace velnor::bluez::testing
