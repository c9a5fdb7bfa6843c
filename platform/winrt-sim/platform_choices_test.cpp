// The choices a central makes at the runtime seam, straight on the simulator:
// the scanning mode, the cache mode of discovery and reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bluetooth/await.h"
#include "bluetooth/buffer.h"
#include "bluetooth/runtime/advertisement.h"
#include "bluetooth/runtime/device.h"
#include "bluetooth/runtime/gatt.h"
#include "bluetooth/runtime/runtime.h"
#include "bluetooth/signatures.h"
#include "platform/winrt-sim/sim.h"

namespace velnor::winrt_sim {
namespace {

namespace rt = bluetooth::runtime;
namespace sig = bluetooth::signatures;
using bluetooth::awaitResults;

// The same address in two forms: the text goes to the simulator's controls such as LoseLink, the
// number to the runtime's device factory. 01 is the highest of the six bytes in both.
constexpr const char* kAddress = "01:23:45:67:89:AB";
constexpr uint64_t kAddressNumber = 0x0123456789AB;

class PlatformChoicesTest : public ::testing::Test {
 protected:
  // Reset comes first because it forgets the runtime's initialisation. In the other order the mode
  // set by RoInitialize would be wiped, and every activation in the test would be refused.
  void Load(const std::string& world) {
    ASSERT_FALSE(Reset(world)) << world;
    ASSERT_FALSE(rt::CurrentRuntime().RoInitialize(rt::InitType::MultiThreaded));
  }
  void TearDown() override {
    // Pending completions can still hold runtime objects, so the queue is drained before the live
    // count is read. The test body's locals, Link included, are already destroyed at this point.
    ASSERT_TRUE(Quiesce());
    EXPECT_EQ(LiveObjects(), 0) << "runtime objects leaked";
  }
};

// What one watcher hears: the local name of every packet ("" without one).
std::vector<std::string> Hear(std::optional<rt::BluetoothLEScanningMode> mode, size_t packets) {
  auto [watcher, err] = rt::ActivateInstanceAs<rt::IBluetoothLEAdvertisementWatcher>(rt::kAdvertisementWatcherClass);
  // ASSERT macros need a void function, so in this one the expectation records the failure and the
  // next line leaves.
  EXPECT_FALSE(err);
  if (err) return {};
  // Without a mode the property is left untouched, so the watcher shows the platform's default
  // rather than a value that was set to equal it.
  if (mode) {
    EXPECT_FALSE(watcher->put_ScanningMode(*mode));
  }
  struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> names;
  };
  // The handler shares ownership of this state, so a packet delivered while Hear is returning
  // still finds a live mutex and vector.
  auto heard = std::make_shared<Heard>();
  auto handler = std::make_shared<rt::AdvertisementReceivedHandler>(
      sig::TypedEventHandlerId(sig::kAdvertisementWatcher, sig::kAdvertisementReceivedEventArgs),
      [heard](const auto&, const rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs>& args) {
        auto [ad, ad_err] = args->get_Advertisement();
        // An event without an advertisement also adds "", so every packet counts towards the
        // number awaited.
        std::string name = ad ? ad->get_LocalName().first : "";
        std::lock_guard lock(heard->mu);
        heard->names.push_back(name);
        heard->cv.notify_all();
      });
  auto [token, add_err] = watcher->add_Received(handler);
  EXPECT_FALSE(add_err);
  EXPECT_FALSE(watcher->Start());
  {
    std::unique_lock lock(heard->mu);
    // The predicate is tested before the first sleep, so packets that came in since Start count
    // too. A timeout fails the test but still goes on to stop the watcher and remove the handler.
    EXPECT_TRUE(heard->cv.wait_for(lock, std::chrono::seconds(5), [&] { return heard->names.size() >= packets; }));
  }
  EXPECT_FALSE(watcher->Stop());
  watcher->remove_Received(token);
  std::lock_guard lock(heard->mu);
  // More packets can arrive between the wake-up and the stop, so the result is cut to the number
  // asked for: six heard with packets = 4 gives the first four. After a timeout there are fewer,
  // and std::min keeps the end iterator inside the vector.
  return {heard->names.begin(), heard->names.begin() + std::min(packets, heard->names.size())};
}

TEST_F(PlatformChoicesTest, OnlyAnActiveScanHearsScanResponses) {
  // The scan response is the only packet with a name, so hearing "LVS-Z" proves that a response
  // came through and "" marks the plain advertisement.
  Load(R"({"advertisement_interval_ms": 2, "peripherals": [{"address": "01:23:45:67:89:AB", "advertisements": [
      {"manufacturer_data": [{"company": 1, "data": "01"}]},
      {"local_name": "LVS-Z", "scan_response": true}]}]})");
  using ::testing::Each;
  using ::testing::Contains;
  // Each also matches an empty list; silence is caught by the packet count that Hear itself
  // expects.
  EXPECT_THAT(Hear(std::nullopt, 4), Each(""));  // the platform's default is passive
  EXPECT_THAT(Hear(rt::BluetoothLEScanningMode::Passive, 4), Each(""));
  EXPECT_THAT(Hear(rt::BluetoothLEScanningMode::Active, 4), Contains("LVS-Z"));
}

// A connected LE device with a session that keeps the link up.
struct Link {
  rt::Ref<rt::IBluetoothLEDevice> device;
  rt::Ref<rt::IGattSession> session;
  // Connect can stop halfway, so either reference may still be null here. The session is closed
  // before the device it belongs to.
  ~Link() {
    if (session) session->Close();
    if (device) device->Close();
  }
};

// Fills a Link of the caller instead of returning one, because ASSERT needs a void function.
// Callers wrap it in ASSERT_NO_FATAL_FAILURE, as a failed ASSERT leaves only this function.
void Connect(Link& link) {
  auto [statics, serr] = rt::GetActivationFactoryAs<rt::IBluetoothLEDeviceStatics>(rt::kBluetoothLEDeviceClass);
  ASSERT_FALSE(serr);
  auto [device, derr] = awaitResults(statics->FromBluetoothAddressAsync(kAddressNumber), sig::kBluetoothLEDevice);
  ASSERT_FALSE(derr);
  // No error does not yet mean a device, so a null result is checked separately.
  ASSERT_TRUE(device);
  // Stored before the next steps, so that ~Link closes the device even if one of them fails.
  link.device = device;
  auto [id, ierr] = device->get_BluetoothDeviceId();
  ASSERT_FALSE(ierr);
  auto [session_statics, sserr] = rt::GetActivationFactoryAs<rt::IGattSessionStatics>(rt::kGattSessionClass);
  ASSERT_FALSE(sserr);
  auto [session, err] = awaitResults(session_statics->FromDeviceIdAsync(id), sig::kGattSession);
  ASSERT_FALSE(err);
  link.session = session;
  ASSERT_FALSE(session->put_MaintainConnection(true));
}

struct Services {
  rt::GattCommunicationStatus status;
  std::vector<rt::Ref<rt::IGattDeviceService>> list;
};

Services DiscoverServices(Link& link, rt::BluetoothCacheMode mode) {
  auto [result, err] = awaitResults(link.device->GetGattServicesWithCacheModeAsync(mode), sig::kGattDeviceServicesResult);
  EXPECT_FALSE(err);
  Services out{result->get_Status().first, {}};
  auto list = result->get_Services().first;
  for (uint32_t i = 0; i < list->get_Size().first; ++i) out.list.push_back(list->GetAt(i).first);
  return out;
}

std::vector<std::string> CharacteristicTexts(const rt::Ref<rt::IGattDeviceService>& service,
                                             rt::BluetoothCacheMode mode) {
  auto [result, err] =
      awaitResults(service->GetCharacteristicsWithCacheModeAsync(mode), sig::kGattCharacteristicsResult);
  EXPECT_FALSE(err);
  std::vector<std::string> out;
  auto list = result->get_Characteristics().first;
  // A null list ends the loop before its first step, so a result without a list comes out as an
  // empty vector.
  for (uint32_t i = 0; list && i < list->get_Size().first; ++i) {
    out.push_back(rt::GuidText(list->GetAt(i).first->get_Uuid().first));
  }
  return out;
}

rt::Ref<rt::IGattCharacteristic> FirstCharacteristic(const rt::Ref<rt::IGattDeviceService>& service) {
  // Asks uncached so that the characteristic is the peripheral's own: in the world below that is
  // fff1, where the cache would offer fff7.
  auto [result, err] = awaitResults(service->GetCharacteristicsWithCacheModeAsync(rt::BluetoothCacheMode::Uncached),
                                    sig::kGattCharacteristicsResult);
  EXPECT_FALSE(err);
  auto list = result->get_Characteristics().first;
  if (!list || list->get_Size().first == 0) return nullptr;
  return list->GetAt(0).first;
}

std::vector<uint8_t> Read(const rt::Ref<rt::IGattCharacteristic>& characteristic, rt::BluetoothCacheMode mode) {
  auto [read, err] = awaitResults(characteristic->ReadValueWithCacheModeAsync(mode), sig::kGattReadResult);
  EXPECT_FALSE(err);
  auto value = read->get_Value().first;
  if (!value) return {0xEE};  // no value: out of reach
  return bluetooth::readBuffer(value).first;
}

// Peripheral and cache differ at each level, so an answer shows its source. The peripheral has
// services fff0 and 180a, the cache only fff0; under fff0 the peripheral has fff1, the cache fff7;
// and fff1 holds 0102 on the peripheral but 0909 in the cache.
constexpr const char* kStaleCacheWorld = R"({"peripherals": [{"address": "01:23:45:67:89:AB",
    "services": [
      {"uuid": "fff0", "characteristics": [{"uuid": "fff1", "properties": ["read"], "value": "0102",
                                            "cached_value": "0909"}]},
      {"uuid": "180a"}],
    "cached_services": [{"uuid": "fff0", "characteristics": [{"uuid": "fff7"}]}]}]})";

TEST_F(PlatformChoicesTest, CachedDiscoveryIsStaleAndNeedsNoLink) {
  Load(kStaleCacheWorld);
  Link link;
  ASSERT_NO_FATAL_FAILURE(Connect(link));
  // A 16-bit UUID stands for the Bluetooth base UUID with its digits put in the first group, so
  // fff0 in the world becomes this text.
  const auto fff0 = "0000fff0-0000-1000-8000-00805f9b34fb";
  auto uncached = DiscoverServices(link, rt::BluetoothCacheMode::Uncached);
  EXPECT_EQ(uncached.status, rt::GattCommunicationStatus::Success);
  ASSERT_EQ(uncached.list.size(), 2u);
  // Runs after an uncached discovery that found two services and still expects one: discovery does
  // not refresh the cached list, unlike the value reads in the next test.
  auto cached = DiscoverServices(link, rt::BluetoothCacheMode::Cached);
  ASSERT_EQ(cached.list.size(), 1u);
  EXPECT_EQ(rt::GuidText(cached.list[0]->get_Uuid().first), fff0);
  // Either service object answers from the cache when asked cached, and from
  // the peripheral when not.
  for (const auto& service : {uncached.list[0], cached.list[0]}) {
    EXPECT_THAT(CharacteristicTexts(service, rt::BluetoothCacheMode::Cached),
                ::testing::ElementsAre("0000fff7-0000-1000-8000-00805f9b34fb"));
    EXPECT_THAT(CharacteristicTexts(service, rt::BluetoothCacheMode::Uncached),
                ::testing::ElementsAre("0000fff1-0000-1000-8000-00805f9b34fb"));
  }
  LoseLink(kAddress);
  EXPECT_EQ(DiscoverServices(link, rt::BluetoothCacheMode::Uncached).status, rt::GattCommunicationStatus::Unreachable);
  EXPECT_EQ(DiscoverServices(link, rt::BluetoothCacheMode::Cached).list.size(), 1u);
  // The service object was obtained while the link was up and still answers from the cache
  // afterwards.
  EXPECT_EQ(CharacteristicTexts(uncached.list[0], rt::BluetoothCacheMode::Cached).size(), 1u);
  // CharacteristicTexts expects no error here either: a lost link shows as a result without
  // characteristics, not as a failed operation.
  EXPECT_TRUE(CharacteristicTexts(uncached.list[0], rt::BluetoothCacheMode::Uncached).empty());
}

TEST_F(PlatformChoicesTest, CachedReadsAreStaleUntilTheDeviceIsRead) {
  Load(kStaleCacheWorld);
  Link link;
  ASSERT_NO_FATAL_FAILURE(Connect(link));
  auto services = DiscoverServices(link, rt::BluetoothCacheMode::Uncached).list;
  ASSERT_FALSE(services.empty());
  auto fff1 = FirstCharacteristic(services[0]);
  ASSERT_TRUE(fff1);
  // The order of the reads matters. This one must come before any uncached read, which replaces
  // the cached 0909 with the peripheral's 0102.
  EXPECT_EQ(Read(fff1, rt::BluetoothCacheMode::Cached), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(Read(fff1, rt::BluetoothCacheMode::Uncached), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Read(fff1, rt::BluetoothCacheMode::Cached), (std::vector<uint8_t>{1, 2}));  // refreshed
  LoseLink(kAddress);
  // The refreshed value outlives the link, while the uncached read below gets no value and so
  // returns the 0xEE marker.
  EXPECT_EQ(Read(fff1, rt::BluetoothCacheMode::Cached), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Read(fff1, rt::BluetoothCacheMode::Uncached), (std::vector<uint8_t>{0xEE}));
}

}  // namespace
}  // namespace velnor::winrt_sim
