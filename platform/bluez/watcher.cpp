/*
 * Turns changes in the bus's object cache into advertisement events. Start listens to the cache
 * and then asks bluetoothd to discover; OnCacheEvent turns each usable advertisement into event
 * arguments and posts them to Workers, where the handlers run. Stop ends the watch on request,
 * Halt when the adapter or the service goes away. The phase, guarded by mu_, moves only forward
 * from Created through Started to Stopped, so a watcher serves for one run.
 */
#include "platform/bluez/watcher.h"

#include <algorithm>

#include "platform/bluez/address_text.h"
#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/names.h"
#include "platform/bluez/runtime.h"
#include "platform/bluez/streams.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

class ManufacturerData final : public rt::IBluetoothLEManufacturerData {
 public:
  ManufacturerData(uint16_t company, std::vector<uint8_t> data) : company_(company), data_(std::move(data)) {}
  Result<uint16_t> get_CompanyId() override { return {company_, Error()}; }
  Result<rt::Ref<rt::IBuffer>> get_Data() override { return {std::make_shared<Buffer>(data_), Error()}; }

 private:
  const uint16_t company_;
  const std::vector<uint8_t> data_;
};

class Advertisement final : public rt::IBluetoothLEAdvertisement {
 public:
  Advertisement(std::string name, std::map<uint16_t, std::vector<uint8_t>> data)
      : name_(std::move(name)), data_(std::move(data)) {}
  Result<std::string> get_LocalName() override { return {name_, Error()}; }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IBluetoothLEManufacturerData>>>> get_ManufacturerData() override {
    std::vector<rt::Ref<rt::IBluetoothLEManufacturerData>> items;
    // The map is ordered, so the entries come out by ascending company number, and each call
    // builds a new view.
    for (const auto& [company, bytes] : data_) items.push_back(std::make_shared<ManufacturerData>(company, bytes));
    return {std::make_shared<VectorView<rt::Ref<rt::IBluetoothLEManufacturerData>>>(std::move(items)), Error()};
  }

 private:
  const std::string name_;
  const std::map<uint16_t, std::vector<uint8_t>> data_;
};

class ReceivedArgs final : public rt::IBluetoothLEAdvertisementReceivedEventArgs {
 public:
  ReceivedArgs(uint64_t number, int16_t rssi, rt::Ref<Advertisement> advertisement)
      : number_(number), rssi_(rssi), advertisement_(std::move(advertisement)) {}
  Result<uint64_t> get_BluetoothAddress() override { return {number_, Error()}; }
  Result<int16_t> get_RawSignalStrengthInDBm() override { return {rssi_, Error()}; }
  Result<rt::Ref<rt::IBluetoothLEAdvertisement>> get_Advertisement() override { return {advertisement_, Error()}; }

 private:
  const uint64_t number_;
  const int16_t rssi_;
  const rt::Ref<Advertisement> advertisement_;
};

class StoppedArgs final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs {};

// bluetoothd's Alias falls back to the address with dashes when the device
// has no name; that is no advertised name.
std::string LocalName(const DeviceInfo& device) {
  // A real name wins over the alias. Otherwise an alias equal to the address with its colons
  // turned into dashes counts as no name, and the result is empty.
  if (!device.name.empty()) return device.name;
  std::string dashed = device.address;
  std::replace(dashed.begin(), dashed.end(), ':', '-');
  return device.alias == dashed ? "" : device.alias;
}

// bluetoothd's messages for a discovery that has already ended.
bool AlreadyStopped(const sdbus::Error& e) {
  // The error name Failed covers many causes, so the message text has to match as well.
  return IsGone(e) || e.getName() == "org.bluez.Error.NotReady" ||
         (e.getName() == "org.bluez.Error.Failed" && e.getMessage() == "No discovery started");
}

// Throws sdbus::Error on failure; both callers catch it.
void StopDiscovery(Bus& bus, const std::string& adapter) {
  bus.Call(adapter, names::kAdapter, "StopDiscovery", CurrentTimeouts().call);
}

}  // namespace

Watcher::Watcher(std::shared_ptr<Bus> bus, std::string adapter) : bus_(std::move(bus)), adapter_(std::move(adapter)) {}

// By now the last shared reference is gone, so the listener can no longer lock its weak pointer.
// No Stopped event is raised, as there is no watcher left to pass to the handlers.
Watcher::~Watcher() {
  if (phase_ != Phase::Started) return;
  bus_->Objects().Unlisten(listener_);
  // Perhaps on the bus thread: the call goes elsewhere.
  Workers::Get().Post([bus = bus_, adapter = adapter_] {
    // Workers runs its tasks without a catch of its own, so an error escaping here would end the
    // process.
    try {
      StopDiscovery(*bus, adapter);
    } catch (const sdbus::Error&) {
    }
  });
}

Error Watcher::put_ScanningMode(rt::BluetoothLEScanningMode) { return Error(); }

Result<rt::EventRegistrationToken> Watcher::add_Received(rt::Ref<rt::AdvertisementReceivedHandler> handler) {
  if (!handler) return {{}, InvalidPointerError()};
  return {received_.Add(std::move(handler)), Error()};
}

Error Watcher::remove_Received(rt::EventRegistrationToken token) {
  received_.Remove(token);
  return Error();
}

Result<rt::EventRegistrationToken> Watcher::add_Stopped(rt::Ref<rt::AdvertisementWatcherStoppedHandler> handler) {
  if (!handler) return {{}, InvalidPointerError()};
  return {stopped_.Add(std::move(handler)), Error()};
}

Error Watcher::remove_Stopped(rt::EventRegistrationToken token) {
  stopped_.Remove(token);
  return Error();
}

Error Watcher::Start() {
  static const Error started_before = Error::New("bluez: the watcher has been started before");
  {
    std::lock_guard lock(mu_);
    // This also refuses a watcher that was stopped or whose first start failed.
    if (phase_ != Phase::Created) return started_before;
    phase_ = Phase::Started;
    // Listening before discovery starts, so that no advertisement is missed.
    listener_ = bus_->Objects().Listen([weak = weak_from_this()](const CacheEvent& event) {
      // The listener holds only a weak reference, so being registered with the cache does not keep
      // the watcher alive.
      if (auto self = weak.lock()) self->OnCacheEvent(event);
    });
  }
  try {
    const std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))},
                                                       {"DuplicateData", sdbus::Variant(true)}};
    const auto timeout = CurrentTimeouts().call;
    bus_->Call(adapter_, names::kAdapter, "SetDiscoveryFilter", timeout,
               [&filter](sdbus::MethodCall& call) { call << filter; });
    bus_->Call(adapter_, names::kAdapter, "StartDiscovery", timeout);
  } catch (const sdbus::Error& e) {
    // A failed start leaves the watcher Stopped: a later Stop returns no error and raises no
    // event. The listener's number is copied under the lock and used outside it, since
    // OnCacheEvent takes mu_ itself.
    uint64_t listener;
    {
      std::lock_guard lock(mu_);
      phase_ = Phase::Stopped;
      listener = listener_;
    }
    bus_->Objects().Unlisten(listener);
    if (IsGone(e)) return Error::New("bluez: the Bluetooth adapter is gone (" + DbusError(e).Text() + ")");
    return DbusError(e);
  }
  auto adapter = bus_->Objects().Adapter(adapter_);
  std::lock_guard lock(mu_);
  // The cache may already show discovery as running, in which case a change to true might never be
  // reported. Without this, the later change to false would not be taken as an end.
  if (adapter && adapter->discovering) discovering_seen_ = true;
  return Error();
}

Error Watcher::Stop() {
  uint64_t listener;
  {
    std::lock_guard lock(mu_);
    // Stopping a watcher that never started, or has already ended, succeeds and does nothing. Of
    // Stop and Halt, whichever changes the phase first raises the one Stopped event.
    if (phase_ != Phase::Started) return Error();
    phase_ = Phase::Stopped;
    listener = listener_;
  }
  bus_->Objects().Unlisten(listener);
  Error err;
  try {
    StopDiscovery(*bus_, adapter_);
  } catch (const sdbus::Error& e) {
    // Other errors are returned to the caller, but the watcher is stopped all the same and the
    // event below still goes out.
    if (!AlreadyStopped(e)) err = DbusError(e);
  }
  // The captured reference keeps the watcher alive until its handlers have returned.
  Workers::Get().Post([self = shared_from_this()] { self->stopped_.Raise(self, std::make_shared<StoppedArgs>()); });
  return err;
}

// Runs from OnCacheEvent and, unlike Stop, makes no D-Bus call.
void Watcher::Halt() {
  uint64_t listener;
  {
    std::lock_guard lock(mu_);
    if (phase_ != Phase::Started) return;
    phase_ = Phase::Stopped;
    listener = listener_;
  }
  bus_->Objects().Unlisten(listener);
  Workers::Get().Post([self = shared_from_this()] { self->stopped_.Raise(self, std::make_shared<StoppedArgs>()); });
}

void Watcher::OnCacheEvent(const CacheEvent& event) {
  switch (event.kind) {
    case CacheEvent::Kind::Advertised: {
      // A device without a signal strength, or on another adapter, raises nothing.
      if (event.device.adapter != adapter_ || !event.device.rssi) return;
      const auto number = AddressNumber(event.device.address);
      if (!number) return;
      auto args = std::make_shared<ReceivedArgs>(
          *number, *event.device.rssi,
          std::make_shared<Advertisement>(LocalName(event.device), event.device.manufacturer_data));
      Workers::Get().Post([self = shared_from_this(), args] {
        {
          std::lock_guard lock(self->mu_);
          // Checked again on the worker, so that events queued before a stop are dropped. The lock
          // is released before the handlers run, which lets a handler call Stop.
          if (self->phase_ != Phase::Started) return;
        }
        self->received_.Raise(self, args);
      });
      return;
    }
    case CacheEvent::Kind::AdapterChanged: {
      if (event.path != adapter_) return;
      bool halt = !event.adapter.powered;
      {
        std::lock_guard lock(mu_);
        // Discovering=false counts as an end only after true was seen. The sequence false, true,
        // false halts at the third change; the first false merely shows that discovery has not
        // begun yet. Loss of power halts in either case.
        if (event.adapter.discovering) discovering_seen_ = true;
        else if (discovering_seen_) halt = true;
      }
      // Called after the block above has released mu_, because Halt locks it again.
      if (halt) Halt();
      return;
    }
    case CacheEvent::Kind::AdapterRemoved:
      if (event.path == adapter_) Halt();
      return;
    case CacheEvent::Kind::ServiceLeft:
      Halt();
      return;
    case CacheEvent::Kind::ValueChanged:
      return;
  }
}

}  // namespace velnor::bluez
