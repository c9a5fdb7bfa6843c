/*
 * Drives the registry through its public calls and compares both the resulting entries and the
 * exact lines logged. GoogleTest builds the fixture anew for each test, so each starts with an
 * empty registry, an empty log mark and a clock that stands still. Records carry a driver that
 * counts its closes, which shows when the last reference to a record has gone. The last test runs
 * the same calls from several threads and checks only what holds for every interleaving.
 */
#include "velnor-native-bt/device_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "velnor-core/testing/recording_logger.h"

namespace velnor::bt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAddr = "12:34:56:78:9A:BC";

// A driver without hardware that records what reaches it: the number of closes and the last speed.
class CountingDriver : public DriverInstance {
 public:
  void Close() override { ++closed; }
  bool UpdateSpeed(int64_t speed) override {
    last_speed = speed;
    return true;
  }
  // Atomic because in the concurrent test the last reference to a record may be released on any of
  // the threads.
  std::atomic<int> closed{0};
  // Starts at a value that no test sends, so an update that never arrives is noticed.
  int64_t last_speed = -100;
};

class DeviceRegistryTest : public ::testing::Test {
 protected:
  // The driver is held by the record alone unless a test keeps its own pointer through Driver().
  std::shared_ptr<Device> NewRecord(const std::string& address = kAddr) {
    auto device = std::make_shared<Device>(logger, "The Handy", "The Handy", address, bluetooth::Address{}, nullptr);
    device->SetDriver(std::make_shared<CountingDriver>());
    return device;
  }
  // The registry takes its key from Address; ID gets the same text.
  DeviceDriverMappingInfo Info(const std::string& address = kAddr) {
    DeviceDriverMappingInfo info;
    info.ID = info.Address = address;
    info.DeviceName = info.BLEName = "The Handy";
    return info;
  }
  // The lines logged since the last ClearLog.
  std::vector<std::string> Log() const {
    // The logger keeps all its lines and mark_ is the index of the first one to show: with a mark
    // of 2 and five lines, the last three are returned.
    auto lines = logger.Lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(mark_), lines.end()};
  }
  void ClearLog() { mark_ = logger.Lines().size(); }
  size_t mark_ = 0;

  testing::RecordingLogger logger;
  // One hour past the zero time point, so that an Added left at zero would not equal the clock's
  // time.
  ManualClock clock{Clock::time_point{} + std::chrono::hours(1)};
  // Declared last because it holds references to the logger and clock: it is built after them and
  // destroyed before them, along with any records it still has.
  DeviceRegistry registry{logger, clock};
};

// Purpose changes by registration, with the line logged each time the
// purpose is set and not when the entry is kept as it is.
TEST_F(DeviceRegistryTest, RegistrationSetsPurposeAndLogsItInBinary) {
  // The steps share one registry and each starts from the state the one before it left, so their
  // order matters.
  struct Step {
    const char* what;
    std::function<void()> act;
    DeviceConnectionPurpose purpose;
    std::vector<std::string> lines;
  };
  const std::string seen = "Registered device: address=" + std::string(kAddr) + ",purpose=0";
  const std::string wanted = "Registered device: address=" + std::string(kAddr) + ",purpose=1";
  std::vector<Step> steps = {
      {"seen", [&] { registry.SeenAddress(Info()); }, PurposeSeen, {seen}},
      {"seen again keeps it", [&] { registry.SeenAddress(Info()); }, PurposeSeen, {}},
      {"wanted", [&] { registry.RegisterAddress(kAddr); }, PurposeConnect, {wanted}},
      {"wanted again", [&] { registry.RegisterAddress(kAddr); }, PurposeConnect, {}},
      {"seen keeps wanted", [&] { registry.SeenAddress(Info()); }, PurposeConnect, {}},
      {"verify without check keeps it",
       [&] { registry.RegisterAddressWithPurpose(kAddr, PurposeVerify, false); }, PurposeConnect, {}},
  };
  for (const Step& step : steps) {
    ClearLog();
    step.act();
    EXPECT_EQ(registry.GetPurpose(kAddr), step.purpose) << step.what;
    EXPECT_EQ(Log(), step.lines) << step.what;
  }
  // The clock never moves here, so this shows that Added was set from it, not that later
  // registrations keep it.
  EXPECT_EQ(registry.GetEntry(kAddr)->Added, clock.Now());
}

TEST_F(DeviceRegistryTest, NewVerifyEntryLogsPurposeTen) {
  DeviceEntry entry = registry.RegisterAddressWithPurpose("AA:BB:CC:DD:EE:FF", PurposeVerify, false);
  EXPECT_EQ(entry.Purpose, PurposeVerify);
  // PurposeVerify is logged in binary, so the value 2 appears as 10.
  EXPECT_THAT(Log(), ElementsAre("Registered device: address=AA:BB:CC:DD:EE:FF,purpose=10"));
  ClearLog();
  // RegisterAddress checks the purpose, so unlike a sighting it turns the verify entry into a
  // wanted one and logs again.
  registry.RegisterAddress("AA:BB:CC:DD:EE:FF");
  EXPECT_THAT(Log(), ElementsAre("Registered device: address=AA:BB:CC:DD:EE:FF,purpose=1"));
}

TEST_F(DeviceRegistryTest, AddDeviceAttachesOnceAndResetsRetries) {
  auto first = NewRecord();
  EXPECT_TRUE(registry.AddDevice(kAddr, first));
  // AddDevice logs its own line before it registers the address, which fixes this order.
  EXPECT_THAT(Log(), ElementsAre("Adding device instance: address=12:34:56:78:9A:BC",
                                          "Registered device: address=12:34:56:78:9A:BC,purpose=1"));
  // Three marks use up the retries of an entry without any connection being tried.
  for (int i = 0; i < 3; ++i) registry.MarkRetry(kAddr);
  EXPECT_FALSE(registry.CanRetry(kAddr));

  ClearLog();
  auto second = NewRecord();
  EXPECT_FALSE(registry.AddDevice(kAddr, second));
  // The refused call still logs the attempt, but no registration, because the entry was already
  // there.
  EXPECT_THAT(Log(), ElementsAre("Adding device instance: address=12:34:56:78:9A:BC"));
  auto entry = registry.GetEntry(kAddr);
  EXPECT_EQ(entry->Device, first);
  // Still 3: the refusal returns before the reset of the count.
  EXPECT_EQ(entry->RetryCount, 3);

  // The slot has to be emptied first; only then is the second record accepted and the count set
  // back to 0.
  EXPECT_TRUE(registry.RemoveDevice(kAddr));
  EXPECT_TRUE(registry.AddDevice(kAddr, second));
  EXPECT_TRUE(registry.CanRetry(kAddr));
  EXPECT_EQ(registry.GetEntry(kAddr)->RetryCount, 0);
}

TEST_F(DeviceRegistryTest, RemoveDeviceDetachesDeviceAndScanResult) {
  registry.SeenAddress(Info());
  registry.RegisterAddress(kAddr);
  ASSERT_TRUE(registry.AddDevice(kAddr, NewRecord()));
  ClearLog();
  EXPECT_TRUE(registry.RemoveDevice(kAddr));
  auto entry = registry.GetEntry(kAddr);
  // Stops the test here if the entry is gone, since the next lines dereference it.
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->Device);
  EXPECT_FALSE(entry->SeenDeviceDriverMappingInfo);
  EXPECT_EQ(entry->Purpose, PurposeConnect);
  EXPECT_FALSE(registry.RemoveDevice(kAddr));
  EXPECT_FALSE(registry.RemoveDevice("00:00:00:00:00:01"));
  // One line for each of the three calls, as the attempt is logged before the lookup decides
  // whether there is anything to remove.
  EXPECT_THAT(Log(), ElementsAre("Removing device instance from: address=12:34:56:78:9A:BC",
                                          "Removing device instance from: address=12:34:56:78:9A:BC",
                                          "Removing device instance from: address=00:00:00:00:00:01"));
}

TEST_F(DeviceRegistryTest, RemoveSeenAddressDeletesOnlySeenEntries) {
  registry.SeenAddress(Info("AA:AA:AA:AA:AA:AA"));
  registry.SeenAddress(Info(kAddr));
  // Both addresses were seen; only this one is raised to wanted, and that alone decides what
  // RemoveSeenAddress does below.
  registry.RegisterAddress(kAddr);
  ClearLog();

  registry.RemoveSeenAddress(kAddr);
  auto wanted = registry.GetEntry(kAddr);
  ASSERT_TRUE(wanted);
  EXPECT_FALSE(wanted->SeenDeviceDriverMappingInfo);
  // Dropping just the scan result is silent; a line is logged only when an entry is removed.
  EXPECT_THAT(Log(), IsEmpty());

  registry.RemoveSeenAddress("AA:AA:AA:AA:AA:AA");
  EXPECT_FALSE(registry.GetEntry("AA:AA:AA:AA:AA:AA"));
  EXPECT_THAT(Log(), ElementsAre("Removing device: AA:AA:AA:AA:AA:AA"));

  registry.RemoveSeenAddress("00:00:00:00:00:01");  // no entry: nothing
  // The one line is that of the removal above, so the unknown address added none.
  EXPECT_EQ(Log().size(), 1u);
  EXPECT_TRUE(registry.RemoveAddress(kAddr));
  EXPECT_FALSE(registry.RemoveAddress(kAddr));
}

TEST_F(DeviceRegistryTest, SatisfactionAndNeed) {
  EXPECT_TRUE(registry.CheckSatisfied());
  registry.SeenAddress(Info("AA:AA:AA:AA:AA:AA"));
  // A seen entry asks for no connection and so counts as satisfied without a Device.
  EXPECT_TRUE(registry.CheckSatisfied());
  EXPECT_FALSE(registry.Need("AA:AA:AA:AA:AA:AA"));
  registry.RegisterAddress(kAddr);
  // One wanted entry without a Device is enough to make the whole registry unsatisfied.
  EXPECT_FALSE(registry.CheckSatisfied());
  EXPECT_TRUE(registry.Need(kAddr));
  EXPECT_FALSE(registry.CheckDeviceSatisfied(kAddr));
  registry.AddDevice(kAddr, NewRecord());
  EXPECT_TRUE(registry.CheckSatisfied());
  EXPECT_FALSE(registry.Need(kAddr));
  EXPECT_TRUE(registry.CheckDeviceSatisfied(kAddr));
  EXPECT_EQ(registry.GetPresentDevices().size(), 1u);
}

// Operations on an address without an entry give defined answers.
TEST_F(DeviceRegistryTest, MissingAddressGivesNoneAnswers) {
  const std::string missing = "00:00:00:00:00:09";
  EXPECT_FALSE(registry.GetEntry(missing));
  EXPECT_EQ(registry.GetPurpose(missing), std::nullopt);
  // PurposeSeen is worth including because it is 0, the value a missing purpose could be mistaken
  // for.
  for (auto purpose : {PurposeSeen, PurposeConnect, PurposeVerify}) {
    EXPECT_FALSE(registry.CheckPurpose(missing, purpose));
  }
  EXPECT_FALSE(registry.Need(missing));
  EXPECT_FALSE(registry.CanRetry(missing));
  registry.MarkRetry(missing);
  EXPECT_FALSE(registry.UpdateEntry(missing, [](DeviceEntry&) { FAIL(); }));
  // None of the calls above, MarkRetry included, may create an entry as a side effect.
  EXPECT_EQ(registry.Size(), 0u);
}

// A record that the registry drops without a disconnection has its driver
// closed, once; copies handed out keep the record alive until released.
TEST_F(DeviceRegistryTest, DroppedRecordClosesItsDriver) {
  auto record = NewRecord();
  // Kept apart from the record so that the count can still be read once the record is destroyed.
  auto driver = std::static_pointer_cast<CountingDriver>(record->Driver());
  // Moved, so that the registry holds the only reference and no local one delays the close.
  registry.AddDevice(kAddr, std::move(record));
  auto present = registry.GetPresentDevices();
  registry.RemoveDevice(kAddr);
  // The copy in present still holds the record, so detaching it from the registry closes nothing
  // yet.
  EXPECT_EQ(driver->closed, 0);
  present.clear();
  EXPECT_EQ(driver->closed, 1);

  auto refused = NewRecord();
  auto refused_driver = std::static_pointer_cast<CountingDriver>(refused->Driver());
  // Another record takes the slot first, which makes the next call refuse.
  registry.AddDevice(kAddr, NewRecord());
  EXPECT_FALSE(registry.AddDevice(kAddr, refused));
  // The registry kept no reference to the refused record, so this releases the last one and closes
  // its driver.
  refused.reset();
  EXPECT_EQ(refused_driver->closed, 1);
}

TEST_F(DeviceRegistryTest, HostDeviceUpdateSpeedAndDisconnectWithoutHandler) {
  auto record = NewRecord();
  auto driver = std::static_pointer_cast<CountingDriver>(record->Driver());
  EXPECT_TRUE(record->UpdateSpeed(7));
  EXPECT_EQ(driver->last_speed, 7);
  record->Disconnect();
  EXPECT_THAT(Log(), ElementsAre("[DeviceInfo] Updating Speed: 12:34:56:78:9A:BC (The Handy) => 7",
                                          "[DeviceInfo] Disconnecting: 12:34:56:78:9A:BC (The Handy)"));
  // The Disconnect above has not used up the claim: the first call gets it and the second finds it
  // taken.
  EXPECT_TRUE(record->ClaimDisconnection());
  EXPECT_FALSE(record->ClaimDisconnection());
}

// Many tasks on one registry at once: purposes, devices and walks.
TEST_F(DeviceRegistryTest, ConcurrentOperationsKeepEntriesWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Eight threads on four addresses, so each address is shared by two of them: threads 0 and 4
      // both use the one ending in 00.
      const std::string address = "00:00:00:00:00:0" + std::to_string(t % 4);
      for (int i = 0; i < 200; ++i) {
        registry.SeenAddress(Info(address));
        registry.RegisterAddress(address);
        // The result is not checked, since the other thread on this address may have attached its
        // record first.
        registry.AddDevice(address, NewRecord(address));
        registry.MarkRetry(address);
        (void)registry.GetPresentDevices();
        (void)registry.CheckSatisfied();
        registry.RemoveDevice(address);
        // Happens at i = 0, 50, 100 and 150, so entries vanish while the other thread is using
        // them.
        if (i % 50 == 0) registry.RemoveAddress(address);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t) {
    auto entry = registry.GetEntry("00:00:00:00:00:0" + std::to_string(t));
    if (entry) {
      // Whichever thread removes the entry last goes on to register the address again, and a later
      // sighting does not lower the purpose.
      EXPECT_EQ(entry->Purpose, PurposeConnect);
    }
  }
}

}  // namespace
}  // namespace velnor::bt
