#pragma once

#include <memory>
#include <mutex>

#include "bluetooth/runtime/advertisement.h"
#include "platform/winrt-sim/event_source.h"

namespace velnor::winrt_sim {

class SimWatcher final : public rt::IBluetoothLEAdvertisementWatcher, public std::enable_shared_from_this<SimWatcher> {
 public:
  SimWatcher();

  Error put_ScanningMode(rt::BluetoothLEScanningMode mode) override;
  Result<rt::EventRegistrationToken> add_Received(rt::Ref<rt::AdvertisementReceivedHandler> handler) override;
  Error remove_Received(rt::EventRegistrationToken token) override;
  Result<rt::EventRegistrationToken> add_Stopped(rt::Ref<rt::AdvertisementWatcherStoppedHandler> handler) override;
  Error remove_Stopped(rt::EventRegistrationToken token) override;
  Error Start() override;
  Error Stop() override;

  // The platform stops the watcher by itself.
  void Abort();

 private:
  enum class Phase { Created, Started, Stopped };

  void Tick(uint64_t generation);
  // Moves to Stopped and raises the event, once.
  void Halt();

  std::mutex mu_;
  Phase phase_ = Phase::Created;
  // The platform's default: a passive scan sends no scan requests.
  rt::BluetoothLEScanningMode mode_ = rt::BluetoothLEScanningMode::Passive;
  EventSource<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementReceivedEventArgs> received_;
  EventSource<rt::IBluetoothLEAdvertisementWatcher, rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs> stopped_;
};

}  // namespace velnor::winrt_sim
