/*
 * Checks the driver against a simulated Windows Bluetooth runtime whose peripheral, services and
 * faults come from a loaded world. Results are read from the logger's lines, the count of
 * disconnects and the air log of writes that reached the peripheral. The driver's clock is shifted
 * by hand, so the five-second grace time and the three-second rediscovery interval pass without
 * waiting. Chains play on the executor and their effects must be waited for, while a direct
 * SendCommand has finished when it returns.
 */
#include "velnor-native-bt/generic_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bluetooth/errors.h"
#include "velnor-native-bt/testing/driver_fixture.h"

namespace velnor::bt {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Fault;
using testing::GenericDriverConfig;
using testing::GenericServices;
using testing::PeripheralWorld;

class GenericDriverTest : public testing::DriverSimTest {
 protected:
  // A healthy peripheral for each test; tests that need a fault load another world over it.
  void SetUp() override { Load(PeripheralWorld(GenericServices())); }

  int ServiceDiscoveries() {
    int n = 0;
    // Each match adds 1. Tests compare this with a number taken earlier, so discoveries from
    // before that point do not count.
    for (const auto& call : winrt_sim::Calls()) n += call == "BluetoothLEDevice.GetGattServicesWithCacheModeAsync";
    return n;
  }
};

TEST_F(GenericDriverTest, IdentityAndPrefixedLines) {
  auto driver = MakeGeneric(Entry(GenericDriverConfig()));
  EXPECT_EQ(driver->ID, "gen/12:34:56:78:9A:BC");
  // Making the driver has already logged lines, so the next one lands at this index.
  const size_t before = logger_.Lines().size();
  driver->LogString("hello");
  EXPECT_EQ(logger_.Lines().at(before), "[gen/12:34:56:78:9A:BC] hello");
  driver->ExitWithError("bye");
  EXPECT_THAT(logger_.Fatal(), Contains("[gen/12:34:56:78:9A:BC] bye"));
  EXPECT_TRUE(driver->DeviceInitialised());  // generic devices are ready at once
}

// Keys map by UUID fragment without regard to case; the last match wins.
TEST_F(GenericDriverTest, CharacteristicsMapByFragment) {
  struct Case {
    const char* fragment;
    const char* mapped;
  };
  for (const Case& c : {
           Case{"FFF2", "0000fff2-0000-1000-8000-00805f9b34fb"},
           Case{"fff2", "0000fff2-0000-1000-8000-00805f9b34fb"},
           Case{"0000FFF3-0000-1000-8000-00805F9B34FB", "0000fff3-0000-1000-8000-00805f9b34fb"},
           Case{"0000fff1-0000-1000-8000-00805f9b34fb", "0000fff1-0000-1000-8000-00805f9b34fb"},
           // fff1, fff2, fff3 and one in the second service all hold "FFF".
           Case{"fff", "0000aaaa-0000-1000-8000-00805f9b3fff"},
       }) {
    SCOPED_TRACE(c.fragment);
    json config = GenericDriverConfig();
    // With one configured key any match completes the map, so each row reports everything found,
    // and the mapped UUID shows which match came last.
    config["gattCharacteristicID"] = {{"default", c.fragment}};
    auto driver = MakeGeneric(Entry(config));
    EXPECT_TRUE(driver->FindCharacteristics());
    EXPECT_TRUE(driver->FoundCharacteristics());
    auto mapped = driver->MappedCharacteristic("default");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->Handle().String(), c.mapped);
    EXPECT_TRUE(mapped->IsWriteWithResponse());
    EXPECT_GE(LinesWith("All Characteristics Found. Device Ready."), 1);
    record_.reset();
  }
  EXPECT_GE(LinesWith("] Discovered Services: [0000fff0-0000-1000-8000-00805f9b34fb "
                      "0000180a-0000-1000-8000-00805f9b34fb]"),
            1);
  // At least one, because several rows log this line: "FFF2" and "fff2" map it, and "fff" maps it
  // before later matches replace it.
  EXPECT_GE(LinesWith("] Mapped Characteristic: default => 0000fff2-0000-1000-8000-00805f9b34fb (wwrCharFlag:true)"),
            1);
}

// A partial map: the pass counts as done, the missing key's commands are
// skipped, and the air is asked again only once the rediscovery interval has
// passed.
TEST_F(GenericDriverTest, PartialMapRediscoversAtIntervalsAndSkipsTheMissingKey) {
  json config = GenericDriverConfig();
  // No characteristic holds "beef", so one key of two is mapped and the map never completes. Speed
  // 2 is pointed at that missing key alone.
  config["gattCharacteristicID"] = {{"default", "fff1"}, {"missing", "beef"}};
  config["speedInstructionExecutionMap"]["2"] = json::array({{{"command", {2}}, {"target", "missing"}}});
  auto driver = MakeGeneric(Entry(config));
  const int connected = ServiceDiscoveries();

  EXPECT_TRUE(driver->FindCharacteristics());
  EXPECT_FALSE(driver->FoundCharacteristics());
  EXPECT_EQ(ServiceDiscoveries() - connected, 1);
  // Accepted although nothing can be written: the chain exists and is queued, and the missing
  // target shows only when the executor plays it.
  EXPECT_TRUE(driver->UpdateSpeed(2));  // within the interval: no new pass
  EXPECT_EQ(ServiceDiscoveries() - connected, 1);
  // Waiting here lets speed 2 play before the stop is queued, so the single error counted at the
  // end is already there.
  EXPECT_TRUE(WaitForLine("] Error: Could not write command. Target characteristic unknown: missing"));
  // A shift of exactly the interval is enough, since the driver skips a pass only while less than
  // that has gone by.
  clock_.Shift(std::chrono::milliseconds(GenericDriver::kRediscoverInterval / std::chrono::milliseconds(1)));
  EXPECT_TRUE(driver->UpdateSpeed(0));
  EXPECT_EQ(ServiceDiscoveries() - connected, 2);
  ASSERT_TRUE(WaitForAir(1));
  // The stop finds its target because the second pass leaves "default" mapped, even though
  // "missing" is still not found.
  EXPECT_EQ(winrt_sim::AirLog().size(), 1u);  // the stop on "default" only
  EXPECT_EQ(winrt_sim::AirLog()[0].characteristic, "0000fff1-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(LinesWith("] Error: Could not write command. Target characteristic unknown: missing"), 1);
}

// Discovery errors disconnect only once five seconds have passed since the
// driver was made, for services and characteristics alike.
TEST_F(GenericDriverTest, DiscoveryErrorsDisconnectAfterFiveSeconds) {
  struct Case {
    const char* member;
    const char* line;
  };
  for (const Case& c : {Case{"BluetoothLEDevice.GetGattServicesWithCacheModeAsync",
                             "] Error: Failed to discover service: async operation failed with status 3"},
                        Case{"GattDeviceService.GetCharacteristicsWithCacheModeAsync",
                             "] Error: Failed to characteristics: async operation failed with status 3"}}) {
    SCOPED_TRACE(c.member);
    Load(PeripheralWorld(GenericServices(), Fault(c.member, "error")));
    // The counter and the line mark start afresh, because the numbers expected below are for one
    // row.
    disconnects_.count = 0;
    Mark();
    auto driver = MakeGeneric(Entry(GenericDriverConfig()));
    // After 4 seconds the error is only logged; 2 more make 6, which exceeds the limit of 5, and
    // the same error disconnects. Failed passes are not held back by the rediscovery interval, so
    // both requests reach the air and each line appears twice.
    clock_.Shift(std::chrono::seconds(4));
    EXPECT_FALSE(driver->UpdateSpeed(1));
    EXPECT_EQ(disconnects_.count, 0);
    EXPECT_TRUE(record_->BLEDevice());
    clock_.Shift(std::chrono::seconds(2));
    EXPECT_FALSE(driver->UpdateSpeed(1));
    EXPECT_EQ(disconnects_.count, 1);
    EXPECT_FALSE(record_->BLEDevice());
    // On this path the driver only asks the host Device to disconnect, so this shows that a
    // disconnect comes back to it as a Close.
    EXPECT_TRUE(driver->Closed());
    EXPECT_EQ(LinesWith(c.line), 2);
    EXPECT_EQ(LinesWith("] Target characteristics not yet available"), 2);
    // Gone: nothing more reaches the air, and nothing fails.
    EXPECT_FALSE(driver->UpdateSpeed(1));
    EXPECT_EQ(disconnects_.count, 1);
    // The record and the test's own reference can both keep the driver alive, so both go before
    // the check for leftovers.
    record_.reset();
    driver.reset();
    EXPECT_TRUE(NothingLeft());
  }
}

// The sentinel must be found through nested wraps, as the second row shows, while the platform row
// wraps no known error and is recognised by its text alone. ErrDeviceNotPresent does not count, as
// it means the record holds no device to disconnect.
TEST(LostConnectionTest, DecidedByIdentityOrConnectionText) {
  struct Case {
    const char* what;
    Error err;
    bool lost;
  };
  for (const Case& c : {
           Case{"failed wait", Error::Wrap("%w with status 3", bluetooth::ErrAsyncOperationFailed), true},
           Case{"failed wait, wrapped", Error::Wrap("error: %w", Error::Wrap("%w with status 2",
                                                                            bluetooth::ErrAsyncOperationFailed)),
                true},
           Case{"unreachable", bluetooth::ErrWriteUnreachable, true},
           Case{"platform text", Error::New("The device is not connected."), true},
           Case{"other write failure", bluetooth::ErrWriteFailed, false},
           Case{"write not supported", bluetooth::ErrWriteNotSupported, false},
           Case{"device gone", ErrDeviceNotPresent, false},
           Case{"no error", Error(), false},
       }) {
    EXPECT_EQ(IsLostConnection(c.err), c.lost) << c.what;
  }
}

// The write-error table against the simulated runtime: only a lost link
// disconnects, once, however many writes fail.
TEST_F(GenericDriverTest, WriteErrorsThatMeanALostLinkDisconnectOnce) {
  struct Case {
    const char* effect;
    int status;
    const char* text;
    bool disconnects;
  };
  // Statuses 1 and 3 give the same text but opposite outcomes, so the driver has to tell them
  // apart by the error's identity and not by what it logs.
  for (const Case& c : {
           Case{"error", 0, "async operation failed with status 3", true},
           Case{"canceled", 0, "async operation failed with status 2", true},
           Case{"status", 1, "bluetooth: write failed", true},  // unreachable
           Case{"status", 3, "bluetooth: write failed", false},
           Case{"fail", 0, "WriteValueWithOptionAsync failed (0x80004005)", false},
       }) {
    SCOPED_TRACE(std::string(c.effect) + " " + std::to_string(c.status));
    Load(PeripheralWorld(GenericServices(), Fault("GattCharacteristic.WriteValueWithOptionAsync", c.effect, c.status)));
    disconnects_.count = 0;
    Mark();
    auto driver = MakeGeneric(Entry(GenericDriverConfig()));
    // SendCommand does not discover by itself; without this the writes would fail on an unknown
    // target and never meet the fault.
    ASSERT_TRUE(driver->FindCharacteristics());
    for (int i = 0; i < 5; ++i) driver->SendCommand("default", {1});
    EXPECT_EQ(disconnects_.count, c.disconnects ? 1 : 0);
    EXPECT_EQ(static_cast<bool>(record_->BLEDevice()), !c.disconnects);
    // A lost link closes the driver at the first failure and the other four commands return
    // silently, giving one line. Otherwise the driver stays open and each of the five writes logs
    // its own.
    EXPECT_EQ(LinesWith(std::string("] Error: Could not write command: ") + c.text), c.disconnects ? 1 : 5);
    record_.reset();
  }
}

// Once the BLE Device is out of the record, reads and writes give an error
// and discovery does not start.
TEST_F(GenericDriverTest, DeviceTakenOutOfTheRecordIsNotTouched) {
  json config = GenericDriverConfig();
  // The key that cannot be found keeps the map partial. With a complete map FindCharacteristics
  // would return true at once and never look at the device.
  config["gattCharacteristicID"] = {{"default", "fff1"}, {"missing", "beef"}};
  auto driver = MakeGeneric(Entry(config));
  ASSERT_TRUE(driver->FindCharacteristics());
  const int discovered = ServiceDiscoveries();
  // This copy is taken while the device is present, and still gives an error afterwards, so
  // holding a characteristic does not get round the record.
  auto mapped = driver->MappedCharacteristic("default");
  ASSERT_TRUE(mapped);
  auto ble = record_->TakeBLEDevice();
  ASSERT_TRUE(ble);
  EXPECT_EQ(mapped->Write(std::vector<uint8_t>{1}), ErrDeviceNotPresent);
  std::vector<uint8_t> buffer(2);
  EXPECT_EQ(mapped->Read(buffer), ErrDeviceNotPresent);
  // Ten seconds are well past the rediscovery interval, so the unchanged count below is due to the
  // missing device and not to a pass held back.
  clock_.Shift(std::chrono::seconds(10));
  EXPECT_FALSE(driver->FindCharacteristics());
  EXPECT_EQ(LinesWith("] BLE Device is not present. Too early"), 1);
  EXPECT_EQ(ServiceDiscoveries(), discovered);
  EXPECT_FALSE(ble->Disconnect());
  EXPECT_TRUE(winrt_sim::AirLog().empty());
}

TEST_F(GenericDriverTest, WritesWithOrWithoutResponseAsConfigured) {
  json config = GenericDriverConfig();
  // Only the mapping is changed here, not the response flags; the driver reads a key without a
  // flag as "without response".
  config["gattCharacteristicID"] = {{"default", "fff1"}, {"second", "fff2"}};
  auto driver = MakeGeneric(Entry(config));
  ASSERT_TRUE(driver->FindCharacteristics());
  driver->SendCommand("default", {1});
  driver->SendCommand("second", {2});
  // Both writes ran on the test's own thread, so the log can be read without waiting and is in
  // call order.
  auto air = winrt_sim::AirLog();
  ASSERT_EQ(air.size(), 2u);
  EXPECT_TRUE(air[0].with_response);
  EXPECT_FALSE(air[1].with_response);
  EXPECT_THAT(logger_.Lines(), Contains(HasSubstr("Mapped Characteristic: second => "
                                                  "0000fff2-0000-1000-8000-00805f9b34fb (wwrCharFlag:false)")));
}

TEST_F(GenericDriverTest, UpdateLimit) {
  // A fraction is cut off, 250.7 giving 250 ms, and a null stands for leaving the key out, which
  // gives the default of 500 ms.
  for (auto [limit, expected] : {std::pair{json(250.7), 250}, std::pair{json(), 500}, std::pair{json(1000), 1000}}) {
    json config = GenericDriverConfig();
    if (!limit.is_null()) config["updateLimit"] = limit;
    auto driver = MakeGeneric(Entry(config));
    EXPECT_EQ(driver->InstructionExecutor().MinUpdateThreshold(), std::chrono::milliseconds(expected)) << limit;
    record_.reset();
  }
}

TEST_F(GenericDriverTest, SpeedsWithoutAChainAreRefused) {
  auto driver = MakeGeneric(Entry(GenericDriverConfig()));
  for (int64_t speed : {11, -1}) {
    EXPECT_FALSE(driver->UpdateSpeed(speed));
    const std::string s = std::to_string(speed);
    // Each refusal logs two lines, the lookup's own error and then the driver's, because no chain
    // came with it.
    EXPECT_EQ(LinesWith("] Error: missing speed instruction: " + s + " ('" + s + "')"), 1);
    EXPECT_EQ(LinesWith("] Error: Instruction not registered for speed: " + s), 1);
  }
  EXPECT_TRUE(winrt_sim::AirLog().empty());
}

// Speed 0 is played each time it is asked for, also after it has played.
TEST_F(GenericDriverTest, RepeatedStopsAreWritten) {
  auto driver = MakeGeneric(Entry(GenericDriverConfig()));
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(driver->UpdateSpeed(0));
    // Waiting for write i before asking again makes each stop follow one that has already played,
    // so the repeats cannot merge in the queue.
    ASSERT_TRUE(WaitForAir(i));
  }
  for (const auto& write : winrt_sim::AirLog()) EXPECT_EQ(write.bytes, std::vector<uint8_t>{0});
}

TEST_F(GenericDriverTest, CloseStopsPlayingAndReleasesTheCharacteristics) {
  auto driver = MakeGeneric(Entry(GenericDriverConfig()));
  EXPECT_TRUE(driver->UpdateSpeed(3));
  // Two writes show that speed 3 is playing when Close comes.
  ASSERT_TRUE(WaitForAir(2));
  driver->Close();
  // A second Close must do nothing.
  driver->Close();
  EXPECT_TRUE(driver->InstructionExecutor().Finished());
  EXPECT_FALSE(driver->MappedCharacteristic("default"));
  // Refused because the driver is closed: its device is still in the record, since Close does not
  // disconnect it.
  EXPECT_FALSE(driver->UpdateSpeed(3));
  record_->TakeBLEDevice();
}

}  // namespace
}  // namespace velnor::bt
