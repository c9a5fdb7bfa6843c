/*
 * Tests scanning, and the waiting for asynchronous operations, against a simulated runtime. The
 * loaded world, in some cases with one injected fault, decides what the simulated platform does. A
 * scan that is expected to run gets a task of its own, because Scan blocks until the watcher
 * stops, and the test thread usually waits for results before it ends the scan. Collected results
 * are filled on runtime threads and are therefore read under their mutex. The await tests start a
 * device lookup directly and need no adapter.
 */
#include "bluetooth/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "bluetooth/await.h"
#include "bluetooth/errors.h"
#include "bluetooth/runtime/runtime.h"
#include "bluetooth/signatures.h"
#include "bluetooth/sim_fixture.h"

namespace velnor::bluetooth {
namespace {

using ::testing::ElementsAre;
using testing::OneFault;
using testing::SampleWorld;

// Collects scan results from the runtime's threads.
struct Collected {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ScanResult> results;

  void Add(const ScanResult& r) {
    std::lock_guard lock(mu);
    results.push_back(r);
    cv.notify_all();
  }
  // More than n results also satisfy the wait, since callbacks may add several before this thread
  // wakes. False means that five seconds passed without enough of them.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() >= n; });
  }
};

class ScanTest : public testing::SimTest {
 protected:
  // Starts a scan on its own task, as the device host does.
  std::future<Error> StartScan(Collected& into) {
    // launch::async forces a separate thread; a deferred task would run Scan only inside get(),
    // after the StopScan meant to end it. The Collected is held by reference, so tests declare it
    // before the future, whose destructor waits for the task.
    return std::async(std::launch::async, [this, &into] {
      return adapter.Scan([&into](Adapter&, const ScanResult& r) { into.Add(r); });
    });
  }
};

TEST_F(ScanTest, DeliversEachAdvertisementAndEndsOnStop) {
  Collected got;
  auto scan = StartScan(got);
  // Enough results for both kinds of packet to have come by, the one with the name and the one
  // with the data, which saw_name and saw_data rely on.
  ASSERT_TRUE(got.WaitFor(4));
  ASSERT_FALSE(adapter.StopScan());
  EXPECT_FALSE(scan.get());

  std::lock_guard lock(got.mu);
  bool saw_name = false, saw_data = false;
  for (const auto& r : got.results) {
    EXPECT_EQ(r.Address.String(), "01:23:45:67:89:AB");
    // getScanResultFromArgs fills in only the bytes, so the flag keeps its default of false.
    EXPECT_FALSE(r.Address.IsRandom());
    EXPECT_EQ(r.RSSI, -55);
    ASSERT_NE(r.AdvertisementPayload, nullptr);
    EXPECT_TRUE(r.AdvertisementPayload->Bytes().empty());
    EXPECT_FALSE(r.AdvertisementPayload->HasServiceUUID(New16BitUUID(0xFFF0)));
    const auto data = r.AdvertisementPayload->ManufacturerData();
    if (r.AdvertisementPayload->LocalName() == "LVS-Test") {
      saw_name = true;
      EXPECT_TRUE(data.empty());  // the name arrives in a packet of its own
    } else {
      saw_data = true;
      EXPECT_EQ(r.AdvertisementPayload->LocalName(), "");
      // Two elements of one company: the later one wins.
      EXPECT_EQ(data, (ManufacturerDataMap{{0xFFF0, {0x03, 0x04}}}));
    }
  }
  EXPECT_TRUE(saw_name);
  EXPECT_TRUE(saw_data);

  // The order is part of the check: both handlers are added before Start, so that no event can
  // precede them, and Stopped is removed before Received. ElementsAre also fails on an extra or
  // repeated call.
  EXPECT_THAT(winrt_sim::CallsStartingWith("BluetoothLEAdvertisementWatcher."),
              ElementsAre("BluetoothLEAdvertisementWatcher.ActivateInstance",
                          "BluetoothLEAdvertisementWatcher.ScanningMode",
                          "BluetoothLEAdvertisementWatcher.add_Received", "BluetoothLEAdvertisementWatcher.add_Stopped",
                          "BluetoothLEAdvertisementWatcher.Start", "BluetoothLEAdvertisementWatcher.Stop",
                          "BluetoothLEAdvertisementWatcher.remove_Stopped",
                          "BluetoothLEAdvertisementWatcher.remove_Received"));
}

TEST_F(ScanTest, OneScanAtATimeAndStopDoesNotWaitForTheEnd) {
  // Delays the watcher's stop by 300 ms, which opens a window between StopScan and the end of the
  // scan for the checks below.
  Load(SampleWorld("[]", R"("stop_latency_ms": 300,)"));
  EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);

  Collected got;
  auto first = StartScan(got);
  ASSERT_TRUE(got.WaitFor(1));
  EXPECT_EQ(adapter.Scan([](Adapter&, const ScanResult&) {}), ErrScanInProgress);
  ASSERT_FALSE(adapter.StopScan());
  // The watcher has not reported its stop yet, so the scan is still running.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // A stop request alone does not free the adapter: watcher_ stays set until Scan has finished its
  // teardown, so a new scan is still refused.
  EXPECT_EQ(adapter.Scan([](Adapter&, const ScanResult&) {}), ErrScanInProgress);
  EXPECT_FALSE(first.get());

  // Once the first Scan has returned, the same adapter must be able to scan again with a new
  // watcher.
  Collected again;
  auto second = StartScan(again);
  ASSERT_TRUE(again.WaitFor(1));
  ASSERT_FALSE(adapter.StopScan());
  EXPECT_FALSE(second.get());
  EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);
}

TEST_F(ScanTest, PlatformStoppingTheWatcherEndsTheScanWithoutError) {
  Collected got;
  auto scan = StartScan(got);
  ASSERT_TRUE(got.WaitFor(1));
  // The stop comes from the platform without StopScan. Scan wakes on the same Stopped event and
  // returns no error, so its caller cannot tell the two endings apart.
  winrt_sim::StopWatchers();
  EXPECT_FALSE(scan.get());
  EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);
}

TEST_F(ScanTest, FailuresAreReturnedAndLeaveTheAdapterIdle) {
  struct Case {
    const char* member;
    const char* error;
    std::vector<std::string> removals;  // registrations removed on the way out
  };
  // The cases fail one step of Scan each, in the order the steps run, so the expected removals
  // follow the registrations already made: none up to add_Received, one when add_Stopped fails,
  // both when Start fails.
  for (const Case& c : {
           Case{"BluetoothLEAdvertisementWatcher.ActivateInstance",
                "BluetoothLEAdvertisementWatcher.ActivateInstance failed (0x80004005)", {}},
           Case{"BluetoothLEAdvertisementWatcher.ScanningMode",
                "BluetoothLEAdvertisementWatcher.ScanningMode failed (0x80004005)", {}},
           Case{"BluetoothLEAdvertisementWatcher.add_Received",
                "BluetoothLEAdvertisementWatcher.add_Received failed (0x80004005)", {}},
           Case{"BluetoothLEAdvertisementWatcher.add_Stopped",
                "BluetoothLEAdvertisementWatcher.add_Stopped failed (0x80004005)",
                {"BluetoothLEAdvertisementWatcher.remove_Received"}},
           Case{"BluetoothLEAdvertisementWatcher.Start", "BluetoothLEAdvertisementWatcher.Start failed (0x80004005)",
                {"BluetoothLEAdvertisementWatcher.remove_Stopped", "BluetoothLEAdvertisementWatcher.remove_Received"}},
       }) {
    SCOPED_TRACE(c.member);
    Load(SampleWorld(OneFault(c.member, "fail")));
    bool called = false;
    // Called on the test thread, since a scan that cannot start returns without waiting for a
    // stop.
    Error err = adapter.Scan([&](Adapter&, const ScanResult&) { called = true; });
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_FALSE(called);
    EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);
    std::vector<std::string> removals;
    for (auto& call : winrt_sim::CallsStartingWith("BluetoothLEAdvertisementWatcher.remove_")) removals.push_back(call);
    EXPECT_EQ(removals, c.removals);
    // The count is taken once the simulator is at rest. Zero means that the failed scan keeps no
    // simulated object alive, through watcher_ or otherwise.
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0);
  }
}

TEST_F(ScanTest, NoRadioAndNoRuntimeFailAtOnce) {
  Load(R"({"radio": false})");
  EXPECT_EQ(adapter.Scan([](Adapter&, const ScanResult&) {}).Text(), "the radio is not available (0x8007048F)");
  EXPECT_EQ(adapter.StopScan(), ErrNoScanInProgress);

  ASSERT_FALSE(winrt_sim::Reset(SampleWorld()));  // runtime not initialised
  // Activating the watcher is the first runtime call in Scan, and its error is handed to the
  // caller as it is.
  EXPECT_EQ(adapter.Scan([](Adapter&, const ScanResult&) {}).Text(), "runtime not initialised (0x800401F0)");
}

TEST_F(ScanTest, WithoutAWorldTheRadioIsPresentAndSilent) {
  Load("");
  Collected got;
  auto scan = StartScan(got);
  // Leaves time for a stray advertisement to show up, as an empty list after an immediate stop
  // would prove little. With no result to signal that the scan has begun, the loop that follows
  // retries StopScan until it finds the watcher.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  while (adapter.StopScan() == ErrNoScanInProgress) std::this_thread::yield();
  EXPECT_FALSE(scan.get());
  std::lock_guard lock(got.mu);
  EXPECT_TRUE(got.results.empty());
}

TEST_F(ScanTest, EnableReturnsTheInitialisationErrorUnchanged) {
  ASSERT_FALSE(winrt_sim::Reset(SampleWorld(OneFault("RoInitialize", "fail"))));
  EXPECT_EQ(adapter.Enable().Text(), "RoInitialize failed (0x80004005)");
  ASSERT_FALSE(winrt_sim::Reset(SampleWorld()));
  EXPECT_FALSE(adapter.Enable());
  // A repeated initialisation must not report an error either.
  EXPECT_FALSE(adapter.Enable());
}

TEST_F(ScanTest, FailedReadsOfAnAdvertisementLeaveValuesEmpty) {
  struct Case {
    const char* member;
    const char* effect;
    bool address_zero;
    bool name_empty;
  };
  // Only what lies behind the failed read is lost. A failed or null Advertisement takes the name
  // and the manufacturer data with it, while the address, which is read from the event itself,
  // stays intact.
  for (const Case& c : {
           Case{"BluetoothLEAdvertisementReceivedEventArgs.BluetoothAddress", "fail", true, false},
           Case{"BluetoothLEAdvertisementReceivedEventArgs.Advertisement", "null", false, true},
           Case{"BluetoothLEAdvertisementReceivedEventArgs.Advertisement", "fail", false, true},
           Case{"BluetoothLEAdvertisement.LocalName", "fail", false, true},
           Case{"BluetoothLEManufacturerData.Data", "fail", false, false},
       }) {
    SCOPED_TRACE(std::string(c.member) + " " + c.effect);
    Load(SampleWorld(OneFault(c.member, c.effect)));
    Collected got;
    auto scan = StartScan(got);
    ASSERT_TRUE(got.WaitFor(4));
    ASSERT_FALSE(adapter.StopScan());
    ASSERT_FALSE(scan.get());
    std::lock_guard lock(got.mu);
    bool any_name = false;
    for (const auto& r : got.results) {
      EXPECT_EQ(r.Address.String(), c.address_zero ? "00:00:00:00:00:00" : "01:23:45:67:89:AB");
      ASSERT_NE(r.AdvertisementPayload, nullptr);
      // Packets without a name are normal in this world, so the test asks whether any result had
      // one.
      if (!r.AdvertisementPayload->LocalName().empty()) any_name = true;
      // With a fault in Advertisement the map is empty and the loop checks nothing. With a fault
      // in Data the entry remains under its company id, without bytes.
      for (const auto& [company, data] : r.AdvertisementPayload->ManufacturerData()) {
        EXPECT_EQ(company, 0xFFF0);
        if (std::string(c.member) == "BluetoothLEManufacturerData.Data") {
          EXPECT_TRUE(data.empty());
        }
      }
    }
    EXPECT_EQ(any_name, !c.name_empty);
  }
}

// Stop must always be able to end a scan that has begun, however the two
// calls interleave.
TEST_F(ScanTest, StopRacingStartAlwaysEndsTheScan) {
  // Repeated because the interleaving varies. StopScan answers ErrNoScanInProgress until it finds
  // watcher_ set, and since Scan holds mu_ from before that assignment until after Start, the
  // watcher it then finds has been started.
  for (int round = 0; round < 50; ++round) {
    auto scan = std::async(std::launch::async, [this] { return adapter.Scan([](Adapter&, const ScanResult&) {}); });
    while (adapter.StopScan() == ErrNoScanInProgress) std::this_thread::yield();
    // A stop lost to the race would leave Scan waiting, and shows here as a timeout with the
    // number of its round.
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "round " << round;
    EXPECT_FALSE(scan.get());
  }
}

TEST_F(ScanTest, NoCallbackRunsAfterScanReturns) {
  std::atomic<bool> returned{false};
  std::atomic<int> late{0};
  std::atomic<int> seen{0};
  auto scan = std::async(std::launch::async, [&] {
    Error err = adapter.Scan([&](Adapter&, const ScanResult&) {
      seen++;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow consumer
      // returned is set right after Scan comes back, so a callback still asleep at that moment
      // counts as late. The sleep makes such an overlap likely if Scan did not wait for running
      // callbacks.
      if (returned) late++;
    });
    returned = true;
    return err;
  });
  while (seen == 0) std::this_thread::yield();
  ASSERT_FALSE(adapter.StopScan());
  EXPECT_FALSE(scan.get());
  // Lets the simulator's pending work finish before late is read, so that a straggler would have
  // been counted.
  ASSERT_TRUE(winrt_sim::Quiesce());
  EXPECT_EQ(late, 0);
}

class AwaitTest : public testing::SimTest {
 protected:
  // Returns the operation without waiting for it, so that each test chooses when to wait and with
  // which result type.
  runtime::Ref<runtime::IAsyncOperation<runtime::Ref<runtime::IBluetoothLEDevice>>> StartLookup() {
    auto [factory, err] = runtime::CurrentRuntime().GetActivationFactory(runtime::kBluetoothLEDeviceClass);
    EXPECT_FALSE(err);
    auto [statics, cast_err] = runtime::As<runtime::IBluetoothLEDeviceStatics>(factory);
    EXPECT_FALSE(cast_err);
    auto [op, start_err] = statics->FromBluetoothAddressAsync(0x0123456789AB);
    EXPECT_FALSE(start_err);
    return op;
  }
};

TEST_F(AwaitTest, AnOperationFinishedBeforeTheWaitStillEndsItWithItsStatus) {
  auto op = StartLookup();
  ASSERT_TRUE(winrt_sim::Quiesce());  // completed before any handler is installed
  // The completion has already passed when the wait begins, so it must be noticed from the
  // operation's state and not only from a later event.
  EXPECT_FALSE(awaitAsyncOperation(*op, signatures::kBluetoothLEDevice));
  auto [device, err] = op->GetResults();
  EXPECT_FALSE(err);
  EXPECT_NE(device, nullptr);

  // 2 and 3 are the values of Canceled and Error in the Windows AsyncStatus enumeration.
  for (auto [effect, text] : {std::pair{"canceled", "async operation failed with status 2"},
                              std::pair{"error", "async operation failed with status 3"}}) {
    Load(SampleWorld(OneFault("BluetoothLEDevice.FromBluetoothAddressAsync", effect)));
    auto failed = StartLookup();
    EXPECT_EQ(awaitAsyncOperation(*failed, signatures::kBluetoothLEDevice).Text(), text);
    EXPECT_TRUE(failed->GetResults().second);
  }
}

TEST_F(AwaitTest, AHandlerOfAnotherResultTypeIsRefused) {
  auto op = StartLookup();
  // The signature passed in names the result type of the handler, and one for a GATT session does
  // not fit an operation that yields a device.
  EXPECT_EQ(awaitAsyncOperation(*op, signatures::kGattSession).Text(), "no such interface supported (0x80004002)");
  // The refusal leaves the operation usable: a second wait with the matching type succeeds.
  EXPECT_FALSE(awaitAsyncOperation(*op, signatures::kBluetoothLEDevice));
}

}  // namespace
}  // namespace velnor::bluetooth
