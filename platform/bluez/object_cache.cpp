#include "platform/bluez/object_cache.h"

#include <sdbus-c++/Error.h>

#include "platform/bluez/names.h"

namespace velnor::bluez {

namespace {

// A property of an unexpected type is left as it was; whether it was taken.
template <class T>
bool Take(const Properties& properties, const char* name, T& out) {
  auto it = properties.find(name);
  if (it == properties.end() || !it->second.containsValueOfType<T>()) return false;
  try {
    out = it->second.get<T>();
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

// The object path of the parent object (adapter, device, service).
void TakeParent(const Properties& properties, const char* name, std::string& out) {
  sdbus::ObjectPath path;
  if (Take(properties, name, path)) out = path;
}

void Apply(const Properties& p, AdapterInfo& a) {
  Take(p, "Address", a.address);
  Take(p, "Powered", a.powered);
  Take(p, "Discovering", a.discovering);
}

// The properties that a received advertisement updates.
bool Advertises(const Properties& p) {
  for (const char* name : {"RSSI", "ManufacturerData", "ServiceData", "Name", "Alias", "UUIDs", "TxPower"})
    if (p.count(name)) return true;
  return false;
}

template <class Key>
void TakeBytesMap(const Properties& p, const char* name, std::map<Key, std::vector<uint8_t>>& out) {
  std::map<Key, sdbus::Variant> raw;
  if (!Take(p, name, raw)) return;
  out.clear();
  for (const auto& [key, value] : raw) {
    if (!value.template containsValueOfType<std::vector<uint8_t>>()) continue;
    out[key] = value.template get<std::vector<uint8_t>>();
  }
}

void Apply(const Properties& p, DeviceInfo& d) {
  TakeParent(p, "Adapter", d.adapter);
  Take(p, "Address", d.address);
  Take(p, "Name", d.name);
  Take(p, "Alias", d.alias);
  if (int16_t rssi = 0; Take(p, "RSSI", rssi)) d.rssi = rssi;
  TakeBytesMap(p, "ManufacturerData", d.manufacturer_data);
  TakeBytesMap(p, "ServiceData", d.service_data);
  Take(p, "UUIDs", d.uuids);
  Take(p, "Connected", d.connected);
  Take(p, "ServicesResolved", d.services_resolved);
  Take(p, "Paired", d.paired);
}

void Apply(const Properties& p, ServiceInfo& s) {
  TakeParent(p, "Device", s.device);
  Take(p, "UUID", s.uuid);
}

void Apply(const Properties& p, CharacteristicInfo& c) {
  TakeParent(p, "Service", c.service);
  Take(p, "UUID", c.uuid);
  Take(p, "Flags", c.flags);
  Take(p, "MTU", c.mtu);
  Take(p, "Notifying", c.notifying);
}

// A device's object path without its adapter's: "/org/bluez/hci0/dev_X" is
// the parent of ".../dev_X/service000a" and ".../dev_X/service000a/char000b".
bool Under(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

}  // namespace

void ObjectCache::Replace(const ManagedObjects& objects) {
  std::vector<CacheEvent> events;
  {
    std::lock_guard lock(mu_);
    adapters_.clear();
    devices_.clear();
    services_.clear();
    characteristics_.clear();
    for (const auto& [path, interfaces] : objects) AddLocked(path, interfaces, events);
    changed_.notify_all();
  }
  // Devices known before a scan are not advertisements of it.
  std::erase_if(events, [](const CacheEvent& e) { return e.kind == CacheEvent::Kind::Advertised; });
  Publish(events);
}

void ObjectCache::Add(const std::string& path, const Interfaces& interfaces) {
  std::vector<CacheEvent> events;
  {
    std::lock_guard lock(mu_);
    AddLocked(path, interfaces, events);
    changed_.notify_all();
  }
  Publish(events);
}

void ObjectCache::AddLocked(const std::string& path, const Interfaces& interfaces, std::vector<CacheEvent>& events) {
  for (const auto& [interface, properties] : interfaces) {
    if (interface == names::kAdapter) {
      Apply(properties, adapters_[path]);
      events.push_back({CacheEvent::Kind::AdapterChanged, path, {}, {}, adapters_[path]});
    } else if (interface == names::kDevice) {
      auto& device = devices_[path];
      Apply(properties, device);
      // An object made for a received advertisement carries its strength.
      if (device.rssi) events.push_back({CacheEvent::Kind::Advertised, path, device, {}, {}});
    } else if (interface == names::kGattService) {
      Apply(properties, services_[path]);
    } else if (interface == names::kGattCharacteristic) {
      Apply(properties, characteristics_[path]);
    }
  }
}

void ObjectCache::Remove(const std::string& path, const std::vector<std::string>& interfaces) {
  std::vector<CacheEvent> events;
  {
    std::lock_guard lock(mu_);
    for (const auto& interface : interfaces) {
      if (interface == names::kAdapter && adapters_.erase(path)) {
        events.push_back({CacheEvent::Kind::AdapterRemoved, path, {}, {}, {}});
      } else if (interface == names::kDevice) {
        devices_.erase(path);
      } else if (interface == names::kGattService) {
        services_.erase(path);
      } else if (interface == names::kGattCharacteristic) {
        characteristics_.erase(path);
      }
    }
    changed_.notify_all();
  }
  Publish(events);
}

void ObjectCache::Change(const std::string& path, const std::string& interface, const Properties& changed) {
  std::vector<CacheEvent> events;
  {
    std::lock_guard lock(mu_);
    if (interface == names::kAdapter) {
      auto it = adapters_.find(path);
      if (it == adapters_.end()) return;
      Apply(changed, it->second);
      events.push_back({CacheEvent::Kind::AdapterChanged, path, {}, {}, it->second});
    } else if (interface == names::kDevice) {
      auto it = devices_.find(path);
      if (it == devices_.end()) return;
      Apply(changed, it->second);
      if (Advertises(changed)) events.push_back({CacheEvent::Kind::Advertised, path, it->second, {}, {}});
    } else if (interface == names::kGattCharacteristic) {
      auto it = characteristics_.find(path);
      if (it == characteristics_.end()) return;
      Apply(changed, it->second);
      if (std::vector<uint8_t> value; Take(changed, "Value", value))
        events.push_back({CacheEvent::Kind::ValueChanged, path, {}, std::move(value), {}});
    } else if (interface == names::kGattService) {
      auto it = services_.find(path);
      if (it != services_.end()) Apply(changed, it->second);
    }
    changed_.notify_all();
  }
  Publish(events);
}

void ObjectCache::Clear() {
  {
    std::lock_guard lock(mu_);
    adapters_.clear();
    devices_.clear();
    services_.clear();
    characteristics_.clear();
    changed_.notify_all();
  }
  Publish({{CacheEvent::Kind::ServiceLeft, "", {}, {}, {}}});
}

std::optional<std::pair<std::string, AdapterInfo>> ObjectCache::FirstAdapter() {
  std::lock_guard lock(mu_);
  if (adapters_.empty()) return std::nullopt;
  return *adapters_.begin();
}

std::optional<AdapterInfo> ObjectCache::Adapter(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = adapters_.find(path);
  if (it == adapters_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ObjectCache::DevicePath(const std::string& adapter, const std::string& address) {
  std::lock_guard lock(mu_);
  for (const auto& [path, device] : devices_)
    if (device.adapter == adapter && device.address == address) return path;
  return std::nullopt;
}

std::optional<DeviceInfo> ObjectCache::Device(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(path);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, ServiceInfo>> ObjectCache::Services(const std::string& device) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, ServiceInfo>> out;
  for (const auto& [path, service] : services_)
    if (service.device == device || (service.device.empty() && Under(path, device))) out.emplace_back(path, service);
  return out;
}

std::vector<std::pair<std::string, CharacteristicInfo>> ObjectCache::Characteristics(const std::string& service) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, CharacteristicInfo>> out;
  for (const auto& [path, c] : characteristics_)
    if (c.service == service || (c.service.empty() && Under(path, service))) out.emplace_back(path, c);
  return out;
}

std::optional<CharacteristicInfo> ObjectCache::Characteristic(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = characteristics_.find(path);
  if (it == characteristics_.end()) return std::nullopt;
  return it->second;
}

std::optional<DeviceInfo> ObjectCache::WaitForDevice(const std::string& path,
                                                     const std::function<bool(const std::optional<DeviceInfo>&)>& done,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  auto current = [&]() -> std::optional<DeviceInfo> {
    auto it = devices_.find(path);
    if (it == devices_.end()) return std::nullopt;
    return it->second;
  };
  changed_.wait_for(lock, timeout, [&] { return done(current()); });
  return current();
}

uint64_t ObjectCache::Listen(Listener listener) {
  std::lock_guard lock(listeners_mu_);
  const uint64_t id = next_listener_++;
  listeners_[id] = std::make_shared<Listener>(std::move(listener));
  return id;
}

void ObjectCache::Unlisten(uint64_t id) {
  std::lock_guard lock(listeners_mu_);
  listeners_.erase(id);
}

void ObjectCache::Publish(const std::vector<CacheEvent>& events) {
  if (events.empty()) return;
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(listeners_mu_);
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& event : events)
    for (auto& listener : listeners) (*listener)(event);
}

}  // namespace velnor::bluez
