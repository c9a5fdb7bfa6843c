#include "velnor-native-bt/handy_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "handyplug/handyplug.h"
#include "velnor-native-bt/new_generic_device.h"
#include "velnor-native-bt/testing/driver_fixture.h"

namespace velnor::bt {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::EndsWith;
using Bytes = std::vector<uint8_t>;
using testing::Fault;
using testing::PeripheralWorld;

const Bytes kStop = {0x0A, 0x0A, 0x9A, 0x19, 0x07, 0x08, 0x02, 0x1A, 0x03, 0x10, 0xE8, 0x07};
const Bytes k300To60 = {0x0A, 0x13, 0x9A, 0x19, 0x10, 0x08, 0x02, 0x1A, 0x0C, 0x10, 0xAC, 0x02,
                        0x19, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xE3, 0x3F};
const Bytes kSession = {0x52, 0x03, 0xA2, 0x01, 0x00};
constexpr const char* kDefault = "1775ff55-6b43-439b-877c-060f2d9bed07";
constexpr const char* kHandshake = "1775ff51-6b43-439b-877c-060f2d9bed07";

// The built-in registry, loaded once for the suite.
const DriverEntry& BuiltInHandy() {
  static velnor::testing::RecordingLogger* logger = new velnor::testing::RecordingLogger();
  static DriverRegistry* registry = NewDriverRegistry(*logger).release();
  return *registry->Find("thehandy");
}

Bytes PayloadOf(const DeviceInstruction& ins) {
  const auto& binary = ins.Attributes.at("Payload").get_binary();
  return Bytes(binary.begin(), binary.end());
}

// The handshake characteristic reads back what was written to it; a silent
// one cannot be read.
std::string HandyServices(bool silent = false) {
  return R"([{"uuid": "1775244d-6b43-439b-877c-060f2d9bed07", "characteristics": [
      {"uuid": "1775ff55-6b43-439b-877c-060f2d9bed07", "properties": ["write"]},
      {"uuid": "1775ff51-6b43-439b-877c-060f2d9bed07", "properties": [)" +
         std::string(silent ? "" : R"("read", )") + R"("write", "write_without_response"]}]}])";
}

class HandyDriverTest : public testing::DriverSimTest {
 protected:
  void SetUp() override { Load(PeripheralWorld(HandyServices())); }

  // A host Device for the Handy as the host makes it: before the connection.
  std::shared_ptr<Device> NewHandyRecord(const DriverEntry& entry = BuiltInHandy()) {
    entry_ = std::make_shared<DriverEntry>(entry);
    DeviceDriverMappingInfo info;
    info.ID = info.Address = testing::kDeviceAddress;
    info.BLEAddress.Set(testing::kDeviceAddress);
    info.DeviceName = info.BLEName = "The Handy";
    info.Driver = entry_;
    return NewGenericDevice(logger_, info, nullptr, disconnects_.Handler(), Environment());
  }
  std::shared_ptr<GenericDriver> DriverOf(const std::shared_ptr<Device>& record) {
    return std::static_pointer_cast<GenericDriver>(record->Driver());
  }
  // Connects the record and lets the retry timer run once.
  void ConnectAndRetry() {
    record_->AttachBLEDevice(Connect());
    timers_.Advance(GenericDriver::kInitialiseRetry);
  }
  std::vector<winrt_sim::AirLogEntry> AirTo(const std::string& characteristic) {
    std::vector<winrt_sim::AirLogEntry> out;
    for (const auto& e : winrt_sim::AirLog())
      if (e.characteristic == characteristic) out.push_back(e);
    return out;
  }

  std::shared_ptr<DriverEntry> entry_;
};

// The configured commands become handyplug messages; the registry's own
// chains stay as they were.
TEST_F(HandyDriverTest, ChainsExpandIntoLinearCommands) {
  record_ = NewHandyRecord();
  auto& lookup = static_cast<HandyCommandImplementation&>(DriverOf(record_)->Implementation()).SpeedInstructionLookup;
  ASSERT_EQ(lookup.size(), 11u);
  ASSERT_EQ(lookup.at("0")->Count(), 1);
  EXPECT_EQ(PayloadOf(lookup.at("0")->InstructionList()[0]), kStop);
  EXPECT_EQ(PayloadOf(lookup.at("1")->InstructionList()[0]), k300To60);
  EXPECT_EQ(PayloadOf(lookup.at("3")->InstructionList()[0]), handyplug::GetHandyLinearCommand(557, 1.0));
  EXPECT_EQ(lookup.at("1")->InstructionList()[1].Type, InstructionDelay);
  EXPECT_EQ(lookup.at("1")->InstructionList()[0].Attributes.at("Target"), "default");
  EXPECT_TRUE(BuiltInHandy().Config.SpeedInstructionChains.at("0").InstructionList()[0].Attributes.at("Payload").is_array());
  EXPECT_EQ(lookup.at("0")->Label(), BuiltInHandy().Config.SpeedInstructionChains.at("0").Label());
}

TEST(HandyExpansionTest, ErrorsWithTheirJoinedTexts) {
  struct Case {
    const char* what;
    json payload;
    bool preserve;
    std::string text;
  };
  const std::string expand = "handyplug error\nfailed to expand handyplug device instruction to linear command\n";
  for (const Case& c : {
           Case{"no preservetype", json::array({1000, 0}), false,
                expand + "handy command requires preservetype option to be set in order for expansion to behave "
                         "correctly"},
           Case{"one number", json::array({1000}), true, expand + "not enough arguments ([1000])"},
           Case{"fraction truncated", json::array({7.9}), true, expand + "not enough arguments ([7])"},
           Case{"not a list", json("abc"), true, expand + "not an accepted value sequence (string\"abc\")"},
           Case{"not a number", json::array({1000, "x"}), true, expand + "not an accepted value sequence (string\"x\")"},
       }) {
    DeviceInstruction ins;
    ins.Attributes["PreserveType"] = c.preserve;
    ins.Attributes["Payload"] = c.payload;
    ins.Attributes["Target"] = "default";
    Error err = ExpandHandyDeviceInstruction(ins);
    EXPECT_EQ(err.Text(), c.text) << c.what;
    EXPECT_TRUE(err.Is(ErrHandyExpand)) << c.what;
    EXPECT_EQ(err.Is(ErrHandyPreserveType), !c.preserve) << c.what;
  }
  DeviceInstruction delay;
  delay.Type = InstructionDelay;
  EXPECT_FALSE(ExpandHandyDeviceInstruction(delay));
  // Numbers beyond the second are ignored; a huge duration keeps its low 32 bits.
  DeviceInstruction big;
  big.Attributes = {{"PreserveType", true}, {"Payload", json::array({4294967296 + 300, 60.9, 5})}};
  EXPECT_FALSE(ExpandHandyDeviceInstruction(big));
  EXPECT_EQ(PayloadOf(big), k300To60);
}

TEST_F(HandyDriverTest, AnEntryThatCannotExpandEndsTheProcess) {
  DriverEntry entry = BuiltInHandy();
  auto& chain = entry.Config.SpeedInstructionChains.at("2");
  chain.MutableInstructionList()[0].Attributes["PreserveType"] = false;
  record_ = NewHandyRecord(entry);
  EXPECT_EQ(record_->Driver(), nullptr);
  ASSERT_EQ(logger_.Fatal().size(), 1u);
  EXPECT_EQ(logger_.Fatal()[0],
            "[thehandy/12:34:56:78:9A:BC] handyplug error\nfailed to expand handyplug device instruction to linear "
            "command\nhandy command requires preservetype option to be set in order for expansion to behave correctly");
  EXPECT_EQ(timers_.Pending(), 0u);
}

// The Handy keeps trying once a second until its device is connected; then
// it writes the session command, reads the answer and is ready.
TEST_F(HandyDriverTest, HandshakeOnceConnected) {
  for (const auto& [silent, shown] :
       {std::pair{true, std::string("00000000000000")}, std::pair{false, std::string("5203a201000000")}}) {
    SCOPED_TRACE(shown);
    Load(PeripheralWorld(HandyServices(silent)));
    Mark();
    record_ = NewHandyRecord();
    auto driver = DriverOf(record_);
    EXPECT_EQ(LinesWith("[CreateDevice] Creating Handyplug Device"), 1);
    EXPECT_EQ(LinesWith("[thehandy/12:34:56:78:9A:BC] BLE Device is not present. Too early"), 1);
    EXPECT_EQ(timers_.Pending(), 1u);
    timers_.Advance(GenericDriver::kInitialiseRetry);
    EXPECT_EQ(LinesWith("BLE Device is not present. Too early"), 2);
    EXPECT_FALSE(driver->UpdateSpeed(1));
    EXPECT_EQ(LinesWith("] Failed to initialise device"), 1);

    ConnectAndRetry();
    EXPECT_TRUE(driver->DeviceInitialised());
    EXPECT_EQ(timers_.Pending(), 0u);
    EXPECT_EQ(LinesWith("[thehandy/12:34:56:78:9A:BC] Write Handshake: [handshake] 5203a20100"), 1);
    EXPECT_EQ(LinesWith("[thehandy/12:34:56:78:9A:BC] Read Handshake Response: [handshake] " + shown), 1);
    EXPECT_EQ(LinesWith("[thehandy/12:34:56:78:9A:BC] Device Initialisation Completed"), 1);
    auto handshakes = AirTo(kHandshake);
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].bytes, kSession);
    EXPECT_FALSE(handshakes[0].with_response);
    record_.reset();
    driver.reset();
    EXPECT_TRUE(NothingLeft());
  }
}

// A second Handy in one run (a reconnection) plays the same bytes.
TEST_F(HandyDriverTest, EveryHandyDriverPlaysTheSameStop) {
  for (size_t round = 1; round <= 2; ++round) {
    record_ = NewHandyRecord();
    ConnectAndRetry();
    EXPECT_TRUE(record_->UpdateSpeed(0));
    ASSERT_TRUE(WaitForAir(round * 2));
    record_->TakeBLEDevice();
    record_.reset();
  }
  auto moves = AirTo(kDefault);
  ASSERT_EQ(moves.size(), 2u);
  for (const auto& move : moves) {
    EXPECT_EQ(move.bytes, kStop);
    EXPECT_TRUE(move.with_response);
  }
}

TEST_F(HandyDriverTest, OptionsAreAlwaysAutoAndFast) {
  DriverEntry entry = BuiltInHandy();
  entry.DeviceFlags.OverrideInstructionTransition = SyncTransitionNever;
  entry.DeviceFlags.OverrideInstructionWakeup = SyncWakeupSteady;
  record_ = NewHandyRecord(entry);
  auto& implementation = DriverOf(record_)->Implementation();
  EXPECT_EQ(implementation.ShouldSyncInstructionTransition(), SyncTransitionAuto);
  EXPECT_EQ(implementation.ShouldSyncInstructionWakeup(), SyncWakeupFast);
  EXPECT_EQ(DriverOf(record_)->InstructionExecutor().MinUpdateThreshold(), std::chrono::milliseconds(250));
}

// A failed session write is not taken for success: the driver tries again a
// second later, and a lost link disconnects instead.
TEST_F(HandyDriverTest, FailedHandshakeWriteIsNotReady) {
  struct Case {
    const char* effect;
    int status;
    bool lost;
  };
  for (const Case& c : {Case{"status", 3, false}, Case{"error", 0, true}}) {
    SCOPED_TRACE(c.effect);
    Load(PeripheralWorld(HandyServices(),
                         Fault("GattCharacteristic.WriteValueWithOptionAsync", c.effect, c.status, kHandshake, 0, 1)));
    disconnects_.count = 0;
    Mark();
    record_ = NewHandyRecord();
    auto driver = DriverOf(record_);
    ConnectAndRetry();
    EXPECT_FALSE(driver->DeviceInitialised());
    EXPECT_EQ(LinesWith("] Error: Could not write handshake: "), 1);
    EXPECT_EQ(disconnects_.count, c.lost ? 1 : 0);
    EXPECT_EQ(driver->Closed(), c.lost);
    EXPECT_EQ(timers_.Pending(), c.lost ? 0u : 1u);
    timers_.Advance(GenericDriver::kInitialiseRetry);
    EXPECT_EQ(driver->DeviceInitialised(), !c.lost);
    EXPECT_EQ(LinesWith("] Device Initialisation Completed"), c.lost ? 0 : 1);
    record_.reset();
    driver.reset();
    EXPECT_TRUE(NothingLeft());
  }
}

TEST_F(HandyDriverTest, MissingHandshakeCharacteristicLeavesItUninitialised) {
  DriverEntry entry = BuiltInHandy();
  entry.Config.GATTCharacteristicID.erase("handshake");
  record_ = NewHandyRecord(entry);
  ConnectAndRetry();
  auto driver = DriverOf(record_);
  EXPECT_FALSE(driver->DeviceInitialised());
  EXPECT_EQ(LinesWith("Error: handyplug error; "), 0);  // the logger keeps the line break
  EXPECT_THAT(logger_.Lines(), Contains("Error: handyplug error\n'firmware' characteristic was not configured but "
                                        "is required for handyplug drivers"));
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_FALSE(driver->UpdateSpeed(0));
  EXPECT_EQ(LinesWith("] Failed to initialise device"), 1);
}

TEST_F(HandyDriverTest, CloseStopsTheRetries) {
  record_ = NewHandyRecord();
  auto driver = DriverOf(record_);
  EXPECT_TRUE(driver->RetryArmed());
  record_->CloseDriver();
  EXPECT_FALSE(driver->RetryArmed());
  EXPECT_EQ(timers_.Pending(), 0u);
  Mark();
  timers_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(LinesWith("Too early"), 0);
}

// A record dropped without a disconnection (refused, or after a failed
// attempt) closes its driver, so nothing retries for ever.
TEST_F(HandyDriverTest, DroppedRecordStopsTheRetries) {
  auto record = NewHandyRecord();
  std::weak_ptr<GenericDriver> driver = DriverOf(record);
  EXPECT_EQ(timers_.Pending(), 1u);
  record.reset();
  EXPECT_TRUE(driver.expired());
  EXPECT_EQ(timers_.Pending(), 0u);
}

// The driver's initialisation runs discovery under its own lock; a
// discovery that fails past the grace time disconnects, and the disconnect
// handler closes the driver from inside that initialisation. It must end.
TEST_F(HandyDriverTest, DisconnectionFromInsideInitialisationEnds) {
  Load(PeripheralWorld(HandyServices(), Fault("BluetoothLEDevice.GetGattServicesWithCacheModeAsync", "error")));
  record_ = NewHandyRecord();
  auto driver = DriverOf(record_);
  record_->AttachBLEDevice(Connect());
  timers_.Advance(GenericDriver::kInitialiseRetry);  // within the grace time: tried again
  EXPECT_EQ(disconnects_.count, 0);
  EXPECT_EQ(timers_.Pending(), 1u);
  clock_.Shift(std::chrono::seconds(6));

  auto done = std::async(std::launch::async, [&] { timers_.Advance(GenericDriver::kInitialiseRetry); });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the driver's initialisation never ended";
    std::abort();  // a deadlocked task cannot be joined
  }
  EXPECT_EQ(disconnects_.count, 1);
  EXPECT_TRUE(driver->Closed());
  EXPECT_FALSE(driver->RetryArmed());
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_FALSE(record_->BLEDevice());
}

}  // namespace
}  // namespace velnor::bt
