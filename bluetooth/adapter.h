#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth/address.h"
#include "bluetooth/device.h"
#include "bluetooth/runtime/advertisement.h"
#include "bluetooth/scan_result.h"
#include "velnor-core/error.h"

namespace velnor::bluetooth {

// The local side of the central: runtime initialisation, active scanning and
// connecting. The program uses the one DefaultAdapter().
class Adapter {
 public:
  using ConnectHandler = std::function<void(Address, bool connected)>;
  using ScanCallback = std::function<void(Adapter&, const ScanResult&)>;

  Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Initialises the runtime for the process (multithreaded) and returns that
  // call's error unchanged.
  Error Enable();

  // Stored only: nothing on this platform calls it.
  void SetConnectHandler(ConnectHandler handler);

  // Runs one active scan, calling `callback` on runtime threads for every
  // advertisement, and returns once the scan has ended (after StopScan, or
  // when the platform stops the watcher). No callback runs after it returns.
  // `started`, when given, is called once on the scanning thread as soon as
  // the watcher runs (no error) or could not be started (the error Scan will
  // return), so that a caller can tell when StopScan will find the watcher.
  Error Scan(ScanCallback callback, std::function<void(const Error&)> started = {});

  // Asks the running scan to stop; does not wait for Scan to end.
  Error StopScan();

  // Connects the device and keeps a GATT session to it (Connect in device.cpp).
  Result<std::shared_ptr<Device>> Connect(const Address& address, const ConnectionSettings& settings);

 private:
  std::mutex mu_;  // guards watcher_ and connectHandler_
  runtime::Ref<runtime::IBluetoothLEAdvertisementWatcher> watcher_;
  ConnectHandler connectHandler_;
};

// The one adapter of the program, made at start.
Adapter& DefaultAdapter();

// The ScanResult of one received advertisement; reads that fail leave their
// value zero or empty.
ScanResult getScanResultFromArgs(runtime::IBluetoothLEAdvertisementReceivedEventArgs& args);

}  // namespace velnor::bluetooth
