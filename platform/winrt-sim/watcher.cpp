/*
 * Simulates an advertisement scan as a chain of dispatcher tasks. Start posts the first tick; each
 * tick picks at most one packet per peripheral under the state lock, posts one delivery task per
 * packet and then posts the next tick. Stop and the simulated loss of the radio both end in Halt,
 * which raises the Stopped event later from the dispatcher. The watcher's own lock and the state
 * lock are taken one after the other, never nested, and neither is held here while an event is
 * raised.
 */
#include "platform/winrt-sim/watcher.h"

#include "platform/winrt-sim/dispatcher.h"
#include "platform/winrt-sim/streams.h"
#include "platform/winrt-sim/type_signatures.h"
#include "platform/winrt-sim/vector_view.h"

namespace velnor::winrt_sim {

namespace {

class SimManufacturerData final : public rt::IBluetoothLEManufacturerData {
 public:
  // The address serves only to match faults to the peripheral that sent the data.
  SimManufacturerData(uint16_t company, std::vector<uint8_t> data, std::string address)
      : company_(company), data_(std::move(data)), address_(std::move(address)) {}
  Result<uint16_t> get_CompanyId() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEManufacturerData.CompanyId", address_)) return {0, e};
    return {company_, Error()};
  }
  Result<rt::Ref<rt::IBuffer>> get_Data() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEManufacturerData.Data", address_)) return {nullptr, e};
    // Each call wraps a fresh copy of the data, so buffers handed out earlier are independent of
    // this one.
    return {std::make_shared<SimBuffer>(data_), Error()};
  }

 private:
  const uint16_t company_;
  const std::vector<uint8_t> data_;
  const std::string address_;
};

class SimAdvertisement final : public rt::IBluetoothLEAdvertisement {
 public:
  SimAdvertisement(AdvertisementPacket packet, std::string address)
      : packet_(std::move(packet)), address_(std::move(address)) {}
  Result<std::string> get_LocalName() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisement.LocalName", address_)) return {"", e};
    return {packet_.local_name.value_or(""), Error()};
  }
  Result<rt::Ref<rt::IVectorView<rt::Ref<rt::IBluetoothLEManufacturerData>>>> get_ManufacturerData() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisement.ManufacturerData", address_)) return {nullptr, e};
    std::vector<rt::Ref<rt::IBluetoothLEManufacturerData>> items;
    for (const auto& [company, data] : packet_.manufacturer_data) {
      items.push_back(std::make_shared<SimManufacturerData>(company, data, address_));
    }
    return {std::make_shared<SimVectorView<rt::Ref<rt::IBluetoothLEManufacturerData>>>(
                "BluetoothLEAdvertisement.ManufacturerData", std::move(items), address_),
            Error()};
  }

 private:
  const AdvertisementPacket packet_;
  const std::string address_;
};

class SimReceivedArgs final : public rt::IBluetoothLEAdvertisementReceivedEventArgs {
 public:
  SimReceivedArgs(uint64_t number, std::string address, int16_t rssi, AdvertisementPacket packet)
      : number_(number), address_(std::move(address)), rssi_(rssi), packet_(std::move(packet)) {}
  Result<uint64_t> get_BluetoothAddress() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress", address_))
      return {0, e};
    return {number_, Error()};
  }
  Result<int16_t> get_RawSignalStrengthInDBm() override {
    if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementReceivedEventArgs.RawSignalStrengthInDBm",
                                           address_))
      return {0, e};
    return {rssi_, Error()};
  }
  Result<rt::Ref<rt::IBluetoothLEAdvertisement>> get_Advertisement() override {
    // Enter is used instead of EnterFailing because a "null" fault must be told apart from a
    // "fail" fault: it gives a null advertisement together with success. A packet without an
    // advertisement gives the same result.
    auto fault = State::Get().Enter("BluetoothLEAdvertisementReceivedEventArgs.Advertisement", address_);
    if (fault && fault->effect == "fail") return {nullptr, State::InjectedError("Advertisement")};
    if ((fault && fault->effect == "null") || !packet_.has_advertisement) return {nullptr, Error()};
    return {std::make_shared<SimAdvertisement>(packet_, address_), Error()};
  }

 private:
  const uint64_t number_;
  const std::string address_;
  const int16_t rssi_;
  const AdvertisementPacket packet_;
};

class SimStoppedArgs final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs {};

}  // namespace

// The order of the signatures, sender and then arguments, follows the template arguments of the
// two event sources.
SimWatcher::SimWatcher() : received_(sig::kWatcher, sig::kReceivedArgs), stopped_(sig::kWatcher, sig::kStoppedArgs) {}

// Only an active scan asks for, and so hears, the scan responses.
Error SimWatcher::put_ScanningMode(rt::BluetoothLEScanningMode mode) {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.ScanningMode")) return e;
  std::lock_guard lock(mu_);
  // Every tick reads the mode afresh, so a change during a scan takes effect from the next tick.
  mode_ = mode;
  return Error();
}

Result<rt::EventRegistrationToken> SimWatcher::add_Received(rt::Ref<rt::AdvertisementReceivedHandler> handler) {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.add_Received")) return {{}, e};
  return received_.Add(std::move(handler));
}

Error SimWatcher::remove_Received(rt::EventRegistrationToken token) {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.remove_Received")) return e;
  return received_.Remove(token);
}

Result<rt::EventRegistrationToken> SimWatcher::add_Stopped(rt::Ref<rt::AdvertisementWatcherStoppedHandler> handler) {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.add_Stopped")) return {{}, e};
  return stopped_.Add(std::move(handler));
}

Error SimWatcher::remove_Stopped(rt::EventRegistrationToken token) {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.remove_Stopped")) return e;
  return stopped_.Remove(token);
}

Error SimWatcher::Start() {
  auto& s = State::Get();
  if (auto e = s.EnterFailing("BluetoothLEAdvertisementWatcher.Start")) return e;
  uint64_t generation;
  std::chrono::milliseconds off_after;
  {
    std::lock_guard state_lock(s.mu);
    // This check comes before the phase changes, so a watcher refused for want of a radio is still
    // in Created and can be started later.
    if (!s.world.radio) return Error::New("the radio is not available (0x8007048F)");
    // The ticks carry this number along to notice that the state has moved on to another
    // generation.
    generation = s.generation;
    off_after = s.world.radio_off_after;
    // Start is where entries of destroyed watchers are dropped, which keeps the list from growing
    // with each new watcher.
    std::erase_if(s.watchers, [](const std::weak_ptr<SimWatcher>& w) { return w.expired(); });
    s.watchers.push_back(weak_from_this());
  }
  {
    std::lock_guard lock(mu_);
    // Only a watcher in Created may start; one that has stopped cannot be started again.
    if (phase_ != Phase::Created) return s.IllegalCallError();
    phase_ = Phase::Started;
  }
  // The queued tasks hold weak references, so a pending tick does not keep a watcher alive that
  // its owner has dropped.
  std::weak_ptr<SimWatcher> weak = weak_from_this();
  Dispatcher::Get().Post(std::chrono::milliseconds(0), [weak, generation] {
    if (auto w = weak.lock()) w->Tick(generation);
  });
  // A negative time means that the radio stays on. The delay counts from this Start, so 200 stops
  // the watcher 200 ms after it and 0 as soon as the dispatcher gets to it.
  if (off_after.count() >= 0) {
    Dispatcher::Get().Post(off_after, [weak] {
      if (auto w = weak.lock()) w->Abort();
    });
  }
  return Error();
}

Error SimWatcher::Stop() {
  if (auto e = State::Get().EnterFailing("BluetoothLEAdvertisementWatcher.Stop")) return e;
  // On a watcher that is not running this does nothing, and Stop still reports success.
  Halt();
  return Error();
}

// Does not pass through Enter, so no injected fault can hold back a stop that comes from the
// platform.
void SimWatcher::Abort() { Halt(); }

void SimWatcher::Halt() {
  {
    std::lock_guard lock(mu_);
    // Whichever of Stop and Abort comes first changes the phase; the other returns here, so
    // Stopped is raised once at most.
    if (phase_ != Phase::Started) return;
    phase_ = Phase::Stopped;
  }
  std::chrono::milliseconds latency;
  {
    auto& s = State::Get();
    std::lock_guard state_lock(s.mu);
    latency = s.world.stop_latency;
  }
  auto self = shared_from_this();
  // The strong reference keeps the watcher alive until its Stopped event has been raised, even if
  // the owner lets go of it during the latency.
  Dispatcher::Get().Post(latency, [self] { self->stopped_.Raise(self, std::make_shared<SimStoppedArgs>()); });
}

void SimWatcher::Tick(uint64_t generation) {
  auto& s = State::Get();
  std::vector<rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>> packets;
  std::chrono::milliseconds interval;
  bool active;
  {
    std::lock_guard lock(mu_);
    if (phase_ != Phase::Started) return;
    active = mode_ == rt::BluetoothLEScanningMode::Active;
  }
  {
    std::lock_guard state_lock(s.mu);
    // Returning without posting another tick ends the chain for a watcher started under another
    // generation.
    if (s.generation != generation) return;
    interval = s.world.advertisement_interval;
    // Read once, so that all peripherals in this tick are judged by the same moment.
    const auto since = s.SinceLoadLocked();
    for (auto& p : s.world.peripherals) {
      p->ApplyTimedLinkLoss(since);
      if (!p->advertises || since < p->appear_after || p->packets.empty()) continue;
      const AdvertisementPacket& packet = p->packets[p->next_packet % p->packets.size()];
      // The turn is used up even when the packet is then skipped. With an advertisement and a scan
      // response in the list, a passive scan hears the first on every second tick, while an active
      // scan hears both in turn. The counter belongs to the peripheral, so watchers running at
      // once share one rotation.
      ++p->next_packet;
      if (packet.scan_response && !active) continue;
      packets.push_back(std::make_shared<SimReceivedArgs>(p->address_number, p->address, p->rssi, packet));
    }
  }
  auto self = shared_from_this();
  for (auto& args : packets) {
    Dispatcher::Get().Post(std::chrono::milliseconds(0), [self, args] {
      {
        std::lock_guard lock(self->mu_);
        // The watcher may have stopped between the tick and this task; packets still queued are
        // then dropped.
        if (self->phase_ != Phase::Started) return;
      }
      // The lock is released by now, so a handler may call Stop, which takes the same lock.
      self->received_.Raise(self, args);
    });
  }
  std::weak_ptr<SimWatcher> weak = self;
  Dispatcher::Get().Post(interval, [weak, generation] {
    if (auto w = weak.lock()) w->Tick(generation);
  });
}

}  // namespace velnor::winrt_sim
