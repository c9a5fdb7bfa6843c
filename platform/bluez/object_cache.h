#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sdbus-c++/Types.h>

namespace velnor::bluez {

// Properties of one interface as D-Bus hands them over, and an object's
// interfaces. Read only on the thread that received them: the values share
// message buffers that are not safe to copy across threads.
using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

struct AdapterInfo {
  std::string address;
  bool powered = false;
  bool discovering = false;
};

struct DeviceInfo {
  std::string adapter;  // object path
  std::string address;  // "AA:BB:CC:DD:EE:FF"
  std::string name;
  std::string alias;
  std::optional<int16_t> rssi;
  std::map<uint16_t, std::vector<uint8_t>> manufacturer_data;
  std::map<std::string, std::vector<uint8_t>> service_data;
  std::vector<std::string> uuids;
  bool connected = false;
  bool services_resolved = false;
  bool paired = false;
};

struct ServiceInfo {
  std::string device;  // object path
  std::string uuid;
};

struct CharacteristicInfo {
  std::string service;  // object path
  std::string uuid;
  std::vector<std::string> flags;
  uint16_t mtu = 0;
  bool notifying = false;
};

// What changed in the cache, for the backend's listeners.
struct CacheEvent {
  enum class Kind { Advertised, ValueChanged, AdapterChanged, AdapterRemoved, ServiceLeft };
  Kind kind;
  std::string path;
  DeviceInfo device;            // Advertised
  std::vector<uint8_t> value;   // ValueChanged
  AdapterInfo adapter;          // AdapterChanged
};

// bluetoothd's objects under org.bluez, kept from its object manager's
// answer and signals. Updated on the bus thread; read from any thread.
class ObjectCache {
 public:
  using Listener = std::function<void(const CacheEvent&)>;

  void Replace(const ManagedObjects& objects);
  void Add(const std::string& path, const Interfaces& interfaces);
  void Remove(const std::string& path, const std::vector<std::string>& interfaces);
  void Change(const std::string& path, const std::string& interface, const Properties& changed);
  // bluetoothd left the bus: every object is gone.
  void Clear();

  // The first adapter in path order ("/org/bluez/hci0").
  std::optional<std::pair<std::string, AdapterInfo>> FirstAdapter();
  std::optional<AdapterInfo> Adapter(const std::string& path);
  std::optional<std::string> DevicePath(const std::string& adapter, const std::string& address);
  std::optional<DeviceInfo> Device(const std::string& path);
  // In path order, which is the order of their handles.
  std::vector<std::pair<std::string, ServiceInfo>> Services(const std::string& device);
  std::vector<std::pair<std::string, CharacteristicInfo>> Characteristics(const std::string& service);
  std::optional<CharacteristicInfo> Characteristic(const std::string& path);

  // Waits until the test holds for the device (called with none once the
  // device is gone) or the time-out passes; gives the last state seen.
  std::optional<DeviceInfo> WaitForDevice(const std::string& path,
                                          const std::function<bool(const std::optional<DeviceInfo>&)>& done,
                                          std::chrono::milliseconds timeout);

  // Listeners are called on the bus thread and must not block.
  uint64_t Listen(Listener listener);
  void Unlisten(uint64_t id);

 private:
  void AddLocked(const std::string& path, const Interfaces& interfaces, std::vector<CacheEvent>& events);
  void Publish(const std::vector<CacheEvent>& events);

  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, AdapterInfo> adapters_;
  std::map<std::string, DeviceInfo> devices_;
  std::map<std::string, ServiceInfo> services_;
  std::map<std::string, CharacteristicInfo> characteristics_;

  std::mutex listeners_mu_;
  uint64_t next_listener_ = 1;
  std::map<uint64_t, std::shared_ptr<Listener>> listeners_;
};

}  // namespace velnor::bluez
