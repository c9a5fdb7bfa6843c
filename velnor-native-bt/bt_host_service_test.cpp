// The host's connection and speed rules in-process: a real registry, driver
// registry and simulated radio; a recording driver and a connect that tests
// steer.

#include "velnor-native-bt/bt_host_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "nativemessaging/stream.h"
#include "platform/winrt-sim/sim.h"
#include "velnor-core/folders.h"
#include "velnor-core/testing/temp_dir.h"
#include "velnor-native-bt/testing/quiet_host_service.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;
namespace nm = nativemessaging;

// The address of the simulated peripheral in SetUp, in the upper-case form that the registry uses.
const char* kAddress = "C0:FF:EE:00:00:01";

// Keeps the speeds in the order they arrive. The delay is slept before the lock is taken, so a
// slow write makes later speeds queue up without blocking Speeds().
struct RecordingDriver : DriverInstance {
  std::mutex mu;
  std::vector<int64_t> speeds;
  int closes = 0;
  std::chrono::milliseconds delay{0};
  bool UpdateSpeed(int64_t speed) override {
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(mu);
    speeds.push_back(speed);
    return true;
  }
  void Close() override {
    std::lock_guard lock(mu);
    ++closes;
  }
  std::vector<int64_t> Speeds() {
    std::lock_guard lock(mu);
    return speeds;
  }
};

// Memory output that also hands each frame to a hook, as soon as it is
// written, on the writing thread: a test answers an event the way the
// extension does, before the host has gone on.
class HookedWriter : public nm::MemoryWriter {
 public:
  Result<size_t> Write(const uint8_t* data, size_t n) override {
    auto result = MemoryWriter::Write(data, n);
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mu_);
      // The hook is copied under the lock and called outside it: a hook may make the host write
      // again on this thread, or change the hook, and either would deadlock on a mutex that is
      // already held.
      hook = hook_;
    }
    // A native messaging frame starts with a 4-byte length, so the hook gets the JSON body alone,
    // and a write of 4 bytes or fewer does not reach it.
    if (hook && n > 4) hook(std::string(reinterpret_cast<const char*>(data) + 4, n - 4));
    return result;
  }
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mu_;
  std::function<void(const std::string&)> hook_;
};

class BTHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApplicationRootDir(root.Path());
    // The peripheral does not advertise by itself, so the host hears of it only when a test calls
    // Advertise. ASSERT_FALSE passes when no error comes back.
    ASSERT_FALSE(winrt_sim::Reset(R"({"latency_ms": 1, "peripherals": [{"address": "C0:FF:EE:00:00:01",
        "advertises": false, "services": [{"uuid": "1900", "characteristics": [
        {"uuid": "1902", "properties": ["write"]}]}]}]})"));
    ASSERT_FALSE(adapter.Enable());
    service = host::NewNativeMessagingHostService("test_bt_host", false, false,
                                                  testing::QuietHostServiceOptions(input, output));

    BTHostOptions b;
    // 200 ms and 20 ms take the place of the defaults of 20 s and 1 s, so that the give-up tests
    // end quickly.
    b.DeviceNotFoundTimeout = 200ms;
    b.DisconnectDelay = 20ms;
    b.makeDevice = [this](Logger& logger, const DeviceDriverMappingInfo& info, Device::DisconnectHandler handler) {
      if (!info.Driver) return std::shared_ptr<Device>();
      auto d = std::make_shared<Device>(logger, info.DeviceName, info.BLEName, info.Address, info.BLEAddress,
                                        std::move(handler));
      // Each device made here shares the fixture's one driver, so its list shows the speeds of a
      // whole test.
      d->SetDriver(driver);
      return d;
    };
    b.connect = [this](const bluetooth::Address& a, const bluetooth::ConnectionSettings& s) {
      {
        std::unique_lock lock(mu);
        // The attempt is counted and announced before the wait on `hold`, so WaitForAttempts
        // returns while the connection is still under way.
        ++attempts;
        cv.notify_all();
        cv.wait(lock, [&] { return !hold; });
      }
      // With failWith set, the attempt ends in that error and the simulated radio is not asked.
      if (!failWith.empty()) return Result<std::shared_ptr<bluetooth::Device>>{nullptr, Error::New(failWith)};
      return adapter.Connect(a, s);
    };
    bt = std::make_unique<BTNativeMessagingHostService>(*service, &adapter, b);
    bt->CreatePackageValues(nullptr);
  }
  void TearDown() override {
    // The host goes first, since it refers to the service and the adapter. Its destructor waits
    // for its tasks, so none of them still holds a radio object when the live ones are counted.
    bt.reset();
    service.reset();
    ASSERT_TRUE(winrt_sim::Quiesce());
    EXPECT_EQ(winrt_sim::LiveObjects(), 0);
    SetApplicationRootDir("");
  }

  // An advertisement of the simulated device under the name.
  void Advertise(const std::string& name) {
    bluetooth::ScanResult r;
    r.Address.Set(kAddress);
    r.AdvertisementPayload =
        std::make_shared<bluetooth::advertisementFields>(bluetooth::AdvertisementFields{name, {}, {}});
    // Called directly on the test's thread, so a sighting needs no running scan and has been
    // handled when this returns.
    bt->DeviceDiscovered(r);
  }
  std::vector<nlohmann::json> Events() {
    std::vector<nlohmann::json> out;
    // Each recorded call is one whole frame; the first 4 characters are its length, not JSON.
    for (const auto& call : output.Calls()) out.push_back(nlohmann::json::parse(call.substr(4)));
    return out;
  }
  size_t Count(const std::string& action) {
    size_t n = 0;
    for (const auto& e : Events()) n += e["action"] == action;
    return n;
  }
  bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds timeout = 3s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (test()) return true;
      std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, for a thread that was held up past it between two checks.
    return test();
  }
  void Release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  void WaitForAttempts(int n) {
    std::unique_lock lock(mu);
    // The outcome of the wait is ignored: after 3 s the test goes on, and its own expectations
    // fail if the attempt never came.
    cv.wait_for(lock, 3s, [&] { return attempts >= n; });
  }

  // Declared first and so destroyed last: the folder outlives the members that may have files in
  // it.
  velnor::testing::TempDir root;
  nm::MemoryReader input{""};
  HookedWriter output;
  bluetooth::Adapter adapter;
  std::unique_ptr<host::NativeMessagingHostService> service;
  std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  int attempts = 0;
  std::string failWith;
  std::unique_ptr<BTNativeMessagingHostService> bt;
};

// With the 200 ms timeout the first request is due at 200 ms and the second, made at 120 ms, at
// 320 ms. The check at about 250 ms falls between the two, where only the old timer can have
// fired.
TEST_F(BTHostTest, AForgottenAddressesTimerDoesNotGiveUpANewRequest) {
  bt->ConnectDevice("aa:bb");
  bt->Registry().RemoveAddress("AA:BB");  // as a disconnection forgets it
  std::this_thread::sleep_for(120ms);
  bt->ConnectDevice("aa:bb");
  std::this_thread::sleep_for(130ms);  // past the first request's deadline
  EXPECT_EQ(Count("BT_DEVICE_DISCONNECTED"), 0u) << "the old timer gave the new request up";
  ASSERT_TRUE(WaitUntil([&] { return Count("BT_DEVICE_DISCONNECTED") == 1; }));
  EXPECT_FALSE(bt->Registry().GetEntry("AA:BB"));
  EXPECT_TRUE(WaitUntil([&] { return !bt->Scans().ScanInProgress(); }));
}

TEST_F(BTHostTest, AFailedAttemptIsGivenUpInTime) {
  failWith = "error connecting to device: refused";
  Advertise("KEON-01");  // seen
  bt->ConnectDevice(kAddress);
  WaitForAttempts(1);
  ASSERT_TRUE(WaitUntil([&] { return Count("BT_DEVICE_DISCONNECTED") == 1; })) << "never given up";
  auto events = Events();
  // Only the address is reported, as for a device that was never connected. The JSON library sorts
  // object keys, which is why "action" comes before "data" and "message".
  EXPECT_EQ(events.back().dump(),
            R"({"action":"BT_DEVICE_DISCONNECTED","data":[{"key":"Address","value":"C0:FF:EE:00:00:01"}],"message":"RESPONSE_DATA"})");
  EXPECT_EQ(Count("BT_DEVICE_CONNECTED"), 0u);
  EXPECT_TRUE(bt->Registry().CheckSatisfied());
}

TEST_F(BTHostTest, NotFoundRetriesAreBoundedPerRequest) {
  failWith = "device with the given address was not found";
  bt->ConnectDevice(kAddress);
  for (int i = 1; i <= 5; ++i) {
    Advertise("KEON-01");
    WaitForAttempts(i);
    // Lets the failed attempt finish before the next sighting, which is meant to start a new
    // attempt and not to meet one still running.
    bt->WaitForTasks();
  }
  auto entry = bt->Registry().GetEntry(kAddress);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->RetryCount, DeviceEntry::kMaxRetries);
  bt->ConnectDevice(kAddress);
  EXPECT_EQ(bt->Registry().GetEntry(kAddress)->RetryCount, 0) << "a new request starts afresh";
}

TEST_F(BTHostTest, ADisconnectDuringTheAttemptCancelsTheWish) {
  hold = true;
  Advertise("KEON-01");
  bt->ConnectDevice(kAddress);
  WaitForAttempts(1);
  // The attempt is held inside connect at this point, so the disconnection arrives while there is
  // a wish but no connection yet. It must still produce its one event and remove the entry.
  bt->DisconnectDevice(kAddress);
  Advertise("KEON-01");  // no new attempt: nobody wants it
  Release();
  bt->WaitForTasks();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(Count("BT_DEVICE_CONNECTED"), 0u);
  EXPECT_EQ(Count("BT_DEVICE_DISCONNECTED"), 1u);
  EXPECT_FALSE(bt->Registry().GetEntry(kAddress));
  EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 0) << "the late connection was closed";
}

TEST_F(BTHostTest, AConnectionCompletingAfterItsEntryWentIsClosedQuietly) {
  hold = true;
  Advertise("KEON-01");
  bt->ConnectDevice(kAddress);
  WaitForAttempts(1);
  // Unlike DisconnectDevice, this takes the entry away without telling the extension, so the late
  // connection has to be closed with no event of either kind.
  bt->Registry().RemoveAddress(kAddress);
  Release();
  bt->WaitForTasks();
  EXPECT_EQ(Count("BT_DEVICE_CONNECTED"), 0u);
  EXPECT_EQ(Count("BT_DEVICE_DISCONNECTED"), 0u);
  EXPECT_EQ(winrt_sim::MaintainedSessions(kAddress), 0);
}

// The extension may send a speed the moment it hears of the connection: that
// speed comes after the first speed 0, never before it or replaced by it.
TEST_F(BTHostTest, ASpeedSentInAnswerToTheConnectionComesAfterTheFirstStop) {
  // A slow driver widens the time in which the 5 could overtake the first 0 or replace it.
  driver->delay = 30ms;
  output.SetHook([this](const std::string& body) {
    if (body.find("\"BT_DEVICE_CONNECTED\"") != std::string::npos) bt->SetDeviceSpeed(kAddress, 5);
  });
  Advertise("KEON-01");
  bt->ConnectDevice(kAddress);
  ASSERT_TRUE(WaitUntil([&] { return Count("BT_DEVICE_CONNECTED") == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return driver->Speeds().size() >= 2; }));
  bt->WaitForTasks();
  // Taken out before TearDown destroys the host that the hook calls.
  output.SetHook(nullptr);
  EXPECT_EQ(driver->Speeds(), (std::vector<int64_t>{0, 5}));
}

TEST_F(BTHostTest, SpeedsReachTheDeviceInOrderAndThePauseComesLast) {
  Advertise("KEON-01");
  bt->ConnectDevice(kAddress);
  ASSERT_TRUE(WaitUntil([&] { return Count("BT_DEVICE_CONNECTED") == 1; }));
  bt->WaitForTasks();
  EXPECT_EQ(driver->Speeds(), std::vector<int64_t>{0}) << "speed 0 on connection";
  driver->delay = 30ms;
  for (int64_t s : {3, 4, 5, 6}) bt->SetDeviceSpeed("c0:ff:ee:00:00:01", s);
  bt->PauseDevices();
  // If this 9 were queued, it would land behind the pause's 0 and become the last speed.
  bt->SetDeviceSpeed(kAddress, 9);  // dropped while paused
  bt->WaitForTasks();
  auto speeds = driver->Speeds();
  // A lane may skip speeds that were overtaken while waiting, so {0, 3, 4, 5, 6, 0} and {0, 3, 6,
  // 0} both pass. What must hold is that 3 comes right after the connection's 0 and that the
  // pause's 0 is last.
  ASSERT_GE(speeds.size(), 3u);
  EXPECT_EQ(speeds[1], 3);
  EXPECT_EQ(speeds.back(), 0) << "a speed landed after the pause";
  // Compares neighbours between the first 0 and the last one: for {0, 3, 6, 0} that is the single
  // test 3 < 6.
  for (size_t i = 2; i + 1 < speeds.size(); ++i) EXPECT_LT(speeds[i - 1], speeds[i]) << "out of order";
  bt->ResumeDevices();
  driver->delay = 0ms;
  bt->DisconnectDevice(kAddress);
  // There is no wait before this check: DisconnectDevice must have sent the event by the time it
  // returns.
  EXPECT_EQ(Count("BT_DEVICE_DISCONNECTED"), 1u);
  // Name, DeviceName and Address, where a device that was never connected is reported with its
  // address alone.
  EXPECT_EQ(Events().back()["data"].size(), 3u);
  EXPECT_EQ(driver->Speeds().back(), 0);
  EXPECT_FALSE(bt->Registry().GetEntry(kAddress));
}

}  // namespace
}  // namespace velnor::bt
