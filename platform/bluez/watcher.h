#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/runtime/advertisement.h"
#include "platform/bluez/bus.h"
#include "platform/bluez/handlers.h"

namespace velnor::bluez {

// Discovery on the adapter: LE only and with duplicate data, so every
// advertisement bluetoothd receives shows as a change of its device object,
// and each such change is raised as one Received event.
class Watcher final : public rt::IBluetoothLEAdvertisementWatcher, public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(std::shared_ptr<Bus> bus, std::string adapter);
  ~Watcher() override;

  // bluetoothd's discovery is always active scanning; the mode is kept only.
  Error put_ScanningMode(rt::BluetoothLEScanningMode mode) override;
  Result<rt::EventRegistrationToken> add_Received(rt::Ref<rt::AdvertisementReceivedHandler> handler) override;
  Error remove_Received(rt::EventRegistrationToken token) override;
  Result<rt::EventRegistrationToken> add_Stopped(rt::Ref<rt::AdvertisementWatcherStoppedHandler> handler) override;
  Error remove_Stopped(rt::EventRegistrationToken token) override;
  Error Start() override;
  Error Stop() override;

 private:
  enum class Phase { Created, Started, Stopped };
  void OnCacheEvent(const CacheEvent& event);
  // Ends a started watcher: no more Received events, then Stopped.
  void Halt();

  const std::shared_ptr<Bus> bus_;
  const std::string adapter_;
  Handlers<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementReceivedEventArgs> received_;
  Handlers<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs> stopped_;
  std::mutex mu_;
  Phase phase_ = Phase::Created;
  bool discovering_seen_ = false;  // a later Discovering=false is the platform stopping us
  uint64_t listener_ = 0;
};

}  // namespace velnor::bluez
