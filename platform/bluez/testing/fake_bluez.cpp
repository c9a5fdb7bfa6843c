/*
 * Plays bluetoothd on a test bus, with an adapter, devices and an agent manager whose state the
 * test drives. Method calls arrive through the connection's event loop, one thread sends
 * advertisements, and each Pair call gets a helper thread. They share the state under mu_, which
 * is not recursive. The usual pattern is to change state under the lock, release it and then
 * signal, because emitting a property change reads the property getters, and several of those take
 * mu_ themselves.
 */
#include "platform/bluez/testing/fake_bluez.h"

#include <algorithm>

#include "platform/bluez/testing/fake_bluez_objects.h"

namespace velnor::bluez::testing {

using namespace fake;


FakeBluez::FakeBluez(const std::string& bus_address, std::chrono::milliseconds advertisement_interval)
    : connection_(sdbus::createSessionBusConnectionWithAddress(bus_address)), interval_(advertisement_interval) {
  connection_->requestName("org.bluez");
  connection_->addObjectManager("/", sdbus::floating_slot);

  agent_manager_ = sdbus::createObject(*connection_, "/org/bluez");
  agent_manager_->registerMethod("RegisterAgent")
      .onInterface(kAgentManager)
      .implementedAs([this](const sdbus::ObjectPath& path, const std::string& capability) {
        // The caller's bus name is kept because the agent object lives on the caller's connection;
        // Pair later builds its proxy from this name and the path.
        const std::string sender = agent_manager_->getCurrentlyProcessedMessage()->getSender();
        // Record takes mu_ itself, so it has to come before the lock below.
        Record("RegisterAgent " + capability);
        std::lock_guard lock(mu_);
        agent_owner_ = sender;
        agent_path_ = path;
      });
  agent_manager_->registerMethod("UnregisterAgent").onInterface(kAgentManager).implementedAs([this](const sdbus::ObjectPath&) {
    Record("UnregisterAgent");
    std::lock_guard lock(mu_);
    // With no owner, Pair skips the confirmation.
    agent_owner_.clear();
  });
  agent_manager_->registerMethod("RequestDefaultAgent")
      .onInterface(kAgentManager)
      .implementedAs([this](const sdbus::ObjectPath&) { Record("RequestDefaultAgent"); });
  agent_manager_->finishRegistration();
  ExportAdapter();
  // Started only after the agent manager and the adapter are registered, so the first call served
  // finds both.
  connection_->enterEventLoopAsync();
  advertiser_ = std::thread([this] { Advertise(); });
}

FakeBluez::~FakeBluez() {
  {
    std::lock_guard lock(mu_);
    // Set under the mutex, so the advertiser cannot miss the change between testing the flag and
    // going to sleep.
    stopping_ = true;
    changed_.notify_all();
  }
  // Both kinds of thread use the connection and its objects, so they are joined before the event
  // loop is left and the members are destroyed.
  advertiser_.join();
  for (auto& helper : helpers_) helper.join();
  connection_->leaveEventLoop();
}

void FakeBluez::ExportAdapter() {
  adapter_ = sdbus::createObject(*connection_, kAdapterPath);
  auto& a = *adapter_;
  a.registerProperty("Address").onInterface(kAdapter).withGetter([] { return std::string("00:1A:7D:DA:71:13"); });
  a.registerProperty("Powered").onInterface(kAdapter).withGetter([this] {
    std::lock_guard lock(mu_);
    return powered_;
  });
  a.registerProperty("Discovering").onInterface(kAdapter).withGetter([this] {
    std::lock_guard lock(mu_);
    return discovering_;
  });
  a.registerMethod("SetDiscoveryFilter").onInterface(kAdapter).implementedAs([this](const Options& filter) {
    std::string call = "SetDiscoveryFilter";
    // Writes each option as key=value, for instance Transport=le. A value that is neither a string
    // nor a bool leaves only the key and the equals sign.
    for (const auto& [key, value] : filter) {
      call += " " + key + "=";
      if (value.containsValueOfType<std::string>()) call += value.get<std::string>();
      if (value.containsValueOfType<bool>()) call += value.get<bool>() ? "true" : "false";
    }
    Record(call);
  });
  a.registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this] {
    Record("StartDiscovery");
    sdbus::Error injected("", "");
    // Taken before the power check, so an injected failure is used up even while the adapter is
    // off.
    if (TakeFailure("StartDiscovery", injected)) throw injected;
    {
      std::lock_guard lock(mu_);
      if (!powered_) throw sdbus::Error("org.bluez.Error.NotReady", "Resource Not Ready");
    }
    // Called outside the block above because it locks mu_ again.
    SetDiscovering(true);
  });
  a.registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this] {
    Record("StopDiscovery");
    {
      std::lock_guard lock(mu_);
      if (!discovering_) throw sdbus::Error("org.bluez.Error.Failed", "No discovery started");
    }
    SetDiscovering(false);
  });
  a.finishRegistration();
}

void FakeBluez::SetDiscovering(bool discovering) {
  {
    std::lock_guard lock(mu_);
    // Without a change no signal goes out, so a second StartDiscovery succeeds silently.
    if (discovering_ == discovering) return;
    discovering_ = discovering;
  }
  adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
}

void FakeBluez::AddPeripheral(const FakePeripheral& peripheral) {
  auto d = std::make_shared<Device>();
  d->spec = peripheral;
  d->path = DevicePath(peripheral.address);
  // The object must exist before the device is listed, since the advertiser emits through
  // d->object for each listed device.
  ExportDevice(*d);
  {
    std::lock_guard lock(mu_);
    devices_.push_back(d);
  }
  d->object->emitInterfacesAddedSignal();
}

void FakeBluez::ExportDevice(Device& device) {
  // A plain pointer, because the device owns the object and the object owns these callbacks; a
  // shared pointer here would form a cycle and keep the device alive for ever.
  Device* d = &device;  // the object goes with the device
  d->object = sdbus::createObject(*connection_, d->path);
  auto& o = *d->object;
  o.registerProperty("Address").onInterface(kDevice).withGetter([d] { return d->spec.address; });
  o.registerProperty("Adapter").onInterface(kDevice).withGetter([] { return sdbus::ObjectPath(kAdapterPath); });
  o.registerProperty("Name").onInterface(kDevice).withGetter([d] { return d->spec.name; });
  o.registerProperty("Alias").onInterface(kDevice).withGetter([d] {
    std::string alias = d->spec.name;
    // A nameless device gets its address with dashes as alias: 01:23:45:67:89:AB becomes
    // 01-23-45-67-89-AB.
    if (alias.empty()) {
      alias = d->spec.address;
      std::replace(alias.begin(), alias.end(), ':', '-');
    }
    return alias;
  });
  o.registerProperty("RSSI").onInterface(kDevice).withGetter([d] { return d->spec.rssi; });
  o.registerProperty("ManufacturerData").onInterface(kDevice).withGetter([d] {
    std::map<uint16_t, sdbus::Variant> data;
    for (const auto& [company, bytes] : d->spec.manufacturer_data) data[company] = sdbus::Variant(bytes);
    return data;
  });
  o.registerProperty("UUIDs").onInterface(kDevice).withGetter([d] {
    std::vector<std::string> uuids;
    for (const auto& s : d->spec.services) uuids.push_back(s.uuid);
    return uuids;
  });
  o.registerProperty("Connected").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mu_);
    return d->connected;
  });
  o.registerProperty("ServicesResolved").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mu_);
    return d->resolved;
  });
  o.registerProperty("Paired").onInterface(kDevice).withGetter([this, d] {
    std::lock_guard lock(mu_);
    return d->paired;
  });
  o.registerMethod("Connect").onInterface(kDevice).implementedAs([this, d] {
    Record("Connect " + d->spec.address);
    sdbus::Error injected("", "");
    if (TakeFailure("Connect", injected)) throw injected;
    bool export_gatt;
    {
      std::lock_guard lock(mu_);
      d->connected = true;
      // True only if the peripheral has services and none are held yet, so a reconnect does not
      // export them a second time.
      export_gatt = d->services.empty() && !d->spec.services.empty();
    }
    EmitDevice(*d, {"Connected"});
    if (export_gatt) ExportGatt(*d);
    {
      std::lock_guard lock(mu_);
      d->resolved = true;
    }
    // Comes after the GATT export, so a client that waits for ServicesResolved finds the objects
    // in place. Connected is signalled earlier, when they may still be missing.
    EmitDevice(*d, {"ServicesResolved"});
  });
  o.registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, d] {
    Record("Disconnect " + d->spec.address);
    {
      std::lock_guard lock(mu_);
      d->connected = false;
      d->resolved = false;
    }
    EmitDevice(*d, {"Connected", "ServicesResolved"});
  });
  // Taking a Result makes the method asynchronous: the handler returns without an answer, and the
  // helper thread replies later.
  o.registerMethod("Pair").onInterface(kDevice).implementedAs([this, d](sdbus::Result<>&& result) {
    Record("Pair " + d->spec.address);
    std::shared_ptr<Device> device;
    {
      std::lock_guard lock(mu_);
      // Looked up again to get a shared pointer, which keeps the device alive for the helper if
      // RemoveDevice runs meanwhile. It is null if the device has already left the list.
      device = FindLocked(d->spec.address);
    }
    auto pending = std::make_shared<sdbus::Result<>>(std::move(result));
    // The agent is asked from a thread of its own, as bluetoothd asks it while the call waits.
    std::lock_guard lock(mu_);
    helpers_.emplace_back([this, pending, device] { Pair(pending, device); });
  });
  o.finishRegistration();
}

// Answers in a fixed order: a missing device, a refusing peripheral, an existing pairing, then the
// agent's decision. Each of these failures returns before paired is set. A refusing peripheral
// therefore never causes a question to the agent.
void FakeBluez::Pair(std::shared_ptr<sdbus::Result<>> result, std::shared_ptr<Device> d) {
  if (!d) return result->returnError(sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", "no such device"));
  if (d->spec.refuses_pairing) {
    return result->returnError(sdbus::Error("org.bluez.Error.AuthenticationRejected", "Authentication Rejected"));
  }
  std::string owner, path;
  {
    std::lock_guard lock(mu_);
    if (d->paired) return result->returnError(sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists"));
    // Copied so that the call to the agent runs without mu_, which other calls, getters and Record
    // need in the meantime.
    owner = agent_owner_;
    path = agent_path_;
  }
  // With no agent registered there is nobody to ask, and the pairing goes through.
  if (!owner.empty()) {
    try {
      sdbus::createProxy(*connection_, owner, path)
          ->callMethod("RequestConfirmation")
          .onInterface("org.bluez.Agent1")
          .withTimeout(std::chrono::seconds(10))  // without one, sdbus-c++ 1.2 may time out at once
          .withArguments(sdbus::ObjectPath(d->path), uint32_t{123456});
      Record("RequestConfirmation accepted");
    } catch (const sdbus::Error& e) {
      Record("RequestConfirmation " + e.getName() + " " + e.getMessage());
      return result->returnError(sdbus::Error("org.bluez.Error.AuthenticationFailed", "Authentication Failed"));
    }
  }
  {
    std::lock_guard lock(mu_);
    d->paired = true;
  }
  // Signalled before the reply, so the property change is sent ahead of the answer to Pair.
  EmitDevice(*d, {"Paired"});
  result->returnResults();
}

void FakeBluez::EmitDevice(Device& d, const std::vector<std::string>& properties) {
  d.object->emitPropertiesChangedSignal(kDevice, properties);
}

void FakeBluez::Advertise() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // Sleeps for one interval with the mutex released. The predicate looks only at stopping_, so a
    // notification for another reason does not cut the interval short.
    changed_.wait_for(lock, interval_, [&] { return stopping_; });
    if (stopping_ || !discovering_) continue;
    // Shared pointers keep each device alive through the round, even if RemoveDevice drops it from
    // the list after the unlock.
    std::vector<std::shared_ptr<Device>> advertising;
    for (auto& d : devices_)
      if (d->spec.advertises) advertising.push_back(d);
    lock.unlock();
    // One advertisement: its strength, name and data as property changes.
    for (auto& d : advertising) {
      std::vector<std::string> properties{"RSSI", "ManufacturerData"};
      if (!d->spec.name.empty()) properties.push_back("Name");
      EmitDevice(*d, properties);
    }
    lock.lock();
  }
}

// Announces the removal from the inside out: the characteristics of a service, the service, and
// finally the device. An unknown address is ignored.
void FakeBluez::RemoveDevice(const std::string& address) {
  std::shared_ptr<Device> d;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& x) { return x->spec.address == address; });
    if (it == devices_.end()) return;
    d = *it;
    devices_.erase(it);
  }
  for (auto& s : d->services) {
    for (auto& c : s->characteristics) c->object->emitInterfacesRemovedSignal();
    s->object->emitInterfacesRemovedSignal();
  }
  d->object->emitInterfacesRemovedSignal();
  // Held by a helper still running, the objects go with its last reference.
}

void FakeBluez::SetPowered(bool powered) {
  bool was_discovering;
  {
    std::lock_guard lock(mu_);
    powered_ = powered;
    // Losing power also ends a running discovery, and one signal then names both properties.
    // Powering on again does not restart discovery.
    was_discovering = discovering_ && !powered;
    if (was_discovering) discovering_ = false;
  }
  adapter_->emitPropertiesChangedSignal(kAdapter, was_discovering ? std::vector<std::string>{"Powered", "Discovering"}
                                                                  : std::vector<std::string>{"Powered"});
}

void FakeBluez::StopDiscoveryByItself() { SetDiscovering(false); }

// Collects the held writes of this address under the lock and answers them after it. With writes
// held for A, B and A, losing A fails two and leaves the one for B waiting.
void FakeBluez::LoseLink(const std::string& address) {
  std::shared_ptr<Device> d;
  std::vector<sdbus::Result<>> failing;
  {
    std::lock_guard lock(mu_);
    d = FindLocked(address);
    if (!d) return;
    d->connected = false;
    d->resolved = false;
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->first == address) {
        failing.push_back(std::move(it->second));
        // erase returns the next element, so the iterator moves on only in the other branch and no
        // entry is skipped.
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The pending calls fail before the property change is signalled.
  for (auto& result : failing) result.returnError(NotConnected());
  EmitDevice(*d, {"Connected", "ServicesResolved"});
}

void FakeBluez::Notify(const std::string& address, const std::string& characteristic,
                       const std::vector<uint8_t>& value) {
  sdbus::IObject* object = nullptr;
  {
    std::lock_guard lock(mu_);
    auto d = FindLocked(address);
    if (!d) return;
    Characteristic* c = FindLocked(*d, characteristic);
    // Without notifications switched on the value is dropped and not even stored, so Value still
    // gives the old one.
    if (!c || !c->notifying) return;
    c->value = value;
    object = c->object.get();
  }
  object->emitPropertiesChangedSignal(kCharacteristic, {"Value"});
}

void FakeBluez::HoldWrites(bool hold) {
  std::lock_guard lock(mu_);
  hold_writes_ = hold;
}

bool FakeBluez::WaitForHeldWrites(size_t count) {
  std::unique_lock lock(mu_);
  // Returns at once if enough writes are already held; otherwise each notification tests the count
  // again.
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_.size() >= count; });
}

void FakeBluez::FailNext(const std::string& method, const std::string& error_name, const std::string& message) {
  std::lock_guard lock(mu_);
  // One failure is kept per method name, so a second FailNext for the same method replaces the
  // first.
  failures_[method] = {error_name, message};
}

bool FakeBluez::TakeFailure(const std::string& method, sdbus::Error& error) {
  std::lock_guard lock(mu_);
  auto it = failures_.find(method);
  if (it == failures_.end()) return false;
  error = sdbus::Error(it->second.first, it->second.second);
  // Removed as it is taken, so only one call fails and the next behaves normally.
  failures_.erase(it);
  return true;
}

void FakeBluez::Record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

std::vector<FakeWrite> FakeBluez::Writes() {
  std::lock_guard lock(mu_);
  return writes_;
}

std::vector<std::string> FakeBluez::Calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

// An unknown or removed address gives false, just like a device that is not paired.
bool FakeBluez::Paired(const std::string& address) {
  std::lock_guard lock(mu_);
  auto d = FindLocked(address);
  return d && d->paired;
}

bool FakeBluez::Connected(const std::string& address) {
  std::lock_guard lock(mu_);
  auto d = FindLocked(address);
  return d && d->connected;
}

bool FakeBluez::Discovering() {
  std::lock_guard lock(mu_);
  return discovering_;
}

// An empty result can mean an unknown device, an unknown characteristic or an empty value; the
// caller cannot tell them apart.
std::vector<uint8_t> FakeBluez::Value(const std::string& address, const std::string& characteristic) {
  std::lock_guard lock(mu_);
  auto d = FindLocked(address);
  if (!d) return {};
  Characteristic* c = FindLocked(*d, characteristic);
  return c ? c->value : std::vector<uint8_t>{};
}

// The caller must already hold mu_; locking it here would block the callers, which do.
std::shared_ptr<FakeBluez::Device> FakeBluez::FindLocked(const std::string& address) {
  for (auto& d : devices_)
    if (d->spec.address == address) return d;
  return nullptr;
}

// Also needs mu_ held. The pointer belongs to the device, and if two services have a
// characteristic with the same UUID, the first one wins.
FakeBluez::Characteristic* FakeBluez::FindLocked(Device& d, const std::string& uuid) {
  for (auto& s : d.services)
    for (auto& c : s->characteristics)
      if (c->uuid == uuid) return c.get();
  return nullptr;
}

}  // namespace velnor::bluez::testing
