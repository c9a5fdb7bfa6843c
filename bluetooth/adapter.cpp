/*
 * Runs a blocking advertisement scan on the calling thread and turns each received event into a
 * ScanResult. Scan creates the watcher, registers its two handlers, starts it and then sleeps
 * until the Stopped handler fires, while results reach the callback through the Received handler.
 * StopScan, called from another thread, asks the watcher to stop and leaves the teardown to Scan.
 * The two meet at watcher_ under mu_: a non-null watcher_ marks a scan as in progress.
 */
#include "bluetooth/adapter.h"

#include <condition_variable>

#include "bluetooth/buffer.h"
#include "bluetooth/errors.h"
#include "bluetooth/runtime/runtime.h"
#include "bluetooth/signatures.h"

namespace velnor::bluetooth {

namespace rt = runtime;

namespace {

// The wake-up of Scan, shared with the Stopped handler.
struct StopSignal {
  std::mutex mu;
  std::condition_variable cv;
  // Stays set once fired, so a stop that arrives before Wait is entered is not lost.
  bool fired = false;

  void Fire() {
    std::lock_guard lock(mu);
    fired = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return fired; });
  }
};

// What the Received handler reaches, shared with it. Scan closes it on its way
// out and waits for callbacks in flight, so none runs after Scan returns.
struct ScanDelivery {
  Adapter* adapter;
  Adapter::ScanCallback callback;
  std::mutex mu;
  std::condition_variable idle;
  bool open = true;
  int running = 0;

  void Deliver(rt::IBluetoothLEAdvertisementReceivedEventArgs& args) {
    {
      std::lock_guard lock(mu);
      if (!open) return;
      ++running;
    }
    // Runs without mu, so callbacks may overlap and a slow one does not keep others from entering.
    // The count taken above holds Close back meanwhile.
    ScanResult result = getScanResultFromArgs(args);
    callback(*adapter, result);
    std::lock_guard lock(mu);
    if (--running == 0) idle.notify_all();
  }

  // Not to be called from within a callback.
  void Close() {
    std::unique_lock lock(mu);
    open = false;
    idle.wait(lock, [&] { return running == 0; });
  }
};

}  // namespace

Adapter::Adapter() : connectHandler_([](Address, bool) {}) {}

Adapter& DefaultAdapter() {
  static Adapter* adapter = new Adapter();  // lives for the whole process
  return *adapter;
}

Error Adapter::Enable() { return rt::CurrentRuntime().RoInitialize(rt::InitType::MultiThreaded); }

void Adapter::SetConnectHandler(ConnectHandler handler) {
  std::lock_guard lock(mu_);
  connectHandler_ = std::move(handler);
}

Error Adapter::Scan(ScanCallback callback, std::function<void(const Error&)> started) {
  auto report = [&](const Error& err) {
    if (started) started(err);
    return err;
  };
  // The lock is held from the test of watcher_ until the watcher has started,
  // so that StopScan sees either no watcher or a started one.
  std::unique_lock lock(mu_);
  if (watcher_) {
    // Released before report, because started may call back into this adapter and mu_ is not
    // recursive.
    lock.unlock();
    return report(ErrScanInProgress);
  }

  auto [watcher, create_err] =
      rt::ActivateInstanceAs<rt::IBluetoothLEAdvertisementWatcher>(rt::kAdvertisementWatcherClass);
  if (create_err) {
    lock.unlock();
    return report(create_err);
  }
  // From here until the reset at the end a second Scan is refused, even while this one is winding
  // down.
  watcher_ = watcher;

  auto delivery = std::make_shared<ScanDelivery>();
  delivery->adapter = this;
  delivery->callback = std::move(callback);
  auto signal = std::make_shared<StopSignal>();

  rt::Ref<rt::AdvertisementReceivedHandler> received;
  rt::Ref<rt::AdvertisementWatcherStoppedHandler> stopped;
  bool received_registered = false;
  bool stopped_registered = false;
  rt::EventRegistrationToken received_token;
  rt::EventRegistrationToken stopped_token;

  // The first failing step ends the lambda, and the two flags tell the cleanup how far it got: a
  // failed add_Stopped leaves only received_registered set.
  Error err = [&]() -> Error {
    if (Error e = watcher->put_ScanningMode(rt::BluetoothLEScanningMode::Active)) return e;

    received = std::make_shared<rt::AdvertisementReceivedHandler>(
        signatures::TypedEventHandlerId(signatures::kAdvertisementWatcher, signatures::kAdvertisementReceivedEventArgs),
        [delivery](const rt::Ref<rt::IBluetoothLEAdvertisementWatcher>&,
                   const rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>& args) {
          if (args) delivery->Deliver(*args);
        });
    auto [rtoken, rerr] = watcher->add_Received(received);
    if (rerr) return rerr;
    received_token = rtoken;
    received_registered = true;

    stopped = std::make_shared<rt::AdvertisementWatcherStoppedHandler>(
        signatures::TypedEventHandlerId(signatures::kAdvertisementWatcher,
                                        signatures::kAdvertisementWatcherStoppedEventArgs),
        [signal](const rt::Ref<rt::IBluetoothLEAdvertisementWatcher>&,
                 const rt::Ref<rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs>&) { signal->Fire(); });
    auto [stoken, serr] = watcher->add_Stopped(stopped);
    if (serr) return serr;
    stopped_token = stoken;
    stopped_registered = true;

    return watcher->Start();
  }();

  // mu_ must be free before the wait, since StopScan needs it to reach the watcher whose stop ends
  // that wait.
  lock.unlock();
  report(err);
  if (!err) signal->Wait();

  // The way out, in order; failures of the removals are ignored.
  if (stopped_registered) watcher->remove_Stopped(stopped_token);
  stopped.reset();
  if (received_registered) watcher->remove_Received(received_token);
  received.reset();
  // A callback may still be running after the removal. Once Scan returns, the caller may destroy
  // what its callback refers to, so this has to come first.
  delivery->Close();

  // Cleared last, so that no new scan begins before the callbacks of this one have ended.
  lock.lock();
  watcher_.reset();
  lock.unlock();
  watcher.reset();
  return err;
}

Error Adapter::StopScan() {
  std::lock_guard lock(mu_);
  if (!watcher_) return ErrNoScanInProgress;
  return watcher_->Stop();
}

ScanResult getScanResultFromArgs(rt::IBluetoothLEAdvertisementReceivedEventArgs& args) {
  ScanResult result;
  if (auto [number, err] = args.get_BluetoothAddress(); !err) {
    // The low byte of number is the last text pair, which MAC stores first: 0x0123456789AB gives
    // bytes[0] = 0xAB and bytes[5] = 0x01.
    for (int i = 0; i < 6; ++i) result.Address.bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  }
  if (auto [rssi, err] = args.get_RawSignalStrengthInDBm(); !err) result.RSSI = rssi;

  AdvertisementFields fields;
  auto [advertisement, adv_err] = args.get_Advertisement();
  if (!adv_err && advertisement) {
    auto [list, list_err] = advertisement->get_ManufacturerData();
    if (!list_err && list) {
      auto [size, size_err] = list->get_Size();
      for (uint32_t i = 0; !size_err && i < size; ++i) {
        auto [element, element_err] = list->GetAt(i);
        // An element that cannot be fetched is skipped, but one whose fields fail still makes an
        // entry: a failed company id is filed under 0, failed data as an empty vector.
        if (element_err || !element) continue;
        auto [company, company_err] = element->get_CompanyId();
        auto [data, data_err] = element->get_Data();
        // A later element of the same company replaces the earlier one.
        fields.ManufacturerData[company_err ? uint16_t{0} : company] =
            data_err ? std::vector<uint8_t>{} : bufferToSlice(data);
      }
    }
    if (auto [name, name_err] = advertisement->get_LocalName(); !name_err) fields.LocalName = name;
  }
  // Set even when the advertisement could not be read, so callbacks get a payload object with
  // empty fields rather than null.
  result.AdvertisementPayload = std::make_shared<advertisementFields>(std::move(fields));
  return result;
}

}  // namespace velnor::bluetooth
