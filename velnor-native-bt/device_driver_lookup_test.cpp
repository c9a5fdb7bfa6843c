// Scan results turned into device infos, with the device name cache and its
// file.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "velnor-core/folders.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-core/testing/temp_dir.h"
#include "velnor-native-bt/device_driver_lookup.h"
#include "velnor-native-bt/device_name_cache.h"
#include "velnor-native-bt/testing/built_in_registry_test.h"

namespace velnor::bt {
namespace {

using bluetooth::ManufacturerDataMap;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

bluetooth::ScanResult Advert(const std::string& address, const std::string& name, ManufacturerDataMap data = {}) {
  bluetooth::ScanResult r;
  r.Address.Set(address);
  r.RSSI = -60;
  r.AdvertisementPayload =
      std::make_shared<bluetooth::advertisementFields>(bluetooth::AdvertisementFields{name, {}, std::move(data)});
  return r;
}

const ManufacturerDataMap kBullseyeData = {{0x005D, {0x00, 0x00, 0x27, 0xBF}}};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Lookup : public BuiltInRegistryTest {
 protected:
  void SetUp() override { OpenCache(); }

  // A cache over the same file, as at the next start of the host.
  void OpenCache() {
    cache_ = OpenDeviceNameCache(logger_, CachePath());
    ASSERT_NE(cache_, nullptr);
    lookup_ = NewDeviceDriverLookup(*registry_, logger_, cache_);
  }
  std::string CachePath() const { return dir_.Join("device_name_cache"); }
  std::string CacheFile() const { return ReadFile(CachePath() + ".json"); }

  testing::TempDir dir_;
  testing::RecordingLogger logger_;
  std::shared_ptr<DeviceNameCache> cache_;
  std::unique_ptr<DeviceDriverLookup> lookup_;
};

TEST_F(Lookup, NamedDeviceIsMatchedByNameAndCached) {
  auto info = lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:01", "LVS-Lush"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ID, "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(info->Address, "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(info->BLEAddress.String(), "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(info->DeviceName, "LOVENSE Lush");
  EXPECT_EQ(info->BLEName, "LVS-Lush");
  ASSERT_TRUE(info->CheckSupported());
  EXPECT_EQ(info->Driver->ID, "lvslush");
  EXPECT_FALSE(info->RequiresVerification);
  EXPECT_EQ(info->scanResult.RSSI, -60);
  EXPECT_THAT(logger_.Lines(), ElementsAre("[DeviceInfo] Device Name Match"));
  EXPECT_EQ(CacheFile(), R"({"AA:BB:CC:DD:EE:01":"LVS-Lush"})");
}

TEST_F(Lookup, UnnamedDeviceIsMatchedByManufacturerData) {
  auto info = lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:02", "", kBullseyeData));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Driver->ID, "satisfyerbullseye");
  EXPECT_EQ(info->DeviceName, "Bullseye");
  EXPECT_EQ(info->BLEName, "Bullseye");
  EXPECT_TRUE(info->RequiresVerification);
  EXPECT_THAT(logger_.Lines(), ElementsAre("[DeviceInfo] Witnessed device with manufacturer data: 5d00000027bf",
                                           "[DeviceInfo] Manufacturer Data Match"));
  EXPECT_EQ(CacheFile(), R"({"AA:BB:CC:DD:EE:02":"Bullseye"})");
}

TEST_F(Lookup, ManufacturerDataMatchWinsOverNameMatch) {
  auto info = lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:03", "LVS-Lush", kBullseyeData));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Driver->ID, "satisfyerbullseye");
  EXPECT_EQ(info->DeviceName, "Bullseye");
  EXPECT_EQ(info->BLEName, "Bullseye");
  EXPECT_TRUE(info->RequiresVerification);
  EXPECT_EQ(CacheFile(), R"({"AA:BB:CC:DD:EE:03":"Bullseye"})");
}

// A name seen once is remembered across runs: at the next start an unnamed
// advertisement from that address takes the cached name and is matched by it.
TEST_F(Lookup, CachedNameRecognisesAnUnnamedDeviceInALaterRun) {
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:04", "LVS-S35")));
  OpenCache();
  auto info = lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:04", ""));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->BLEName, "LVS-S35");
  EXPECT_EQ(info->DeviceName, "LOVENSE Lush");
  EXPECT_EQ(info->Driver->ID, "lvslush");
  EXPECT_EQ(CacheFile(), R"({"AA:BB:CC:DD:EE:04":"LVS-S35"})");
}

TEST_F(Lookup, DevicesWithoutANameAreSkipped) {
  // Not cached, and manufacturer data that no driver takes.
  EXPECT_FALSE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:05", "")));
  EXPECT_FALSE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:06", "", {{0x026C, {0xFF, 0x21}}})));
  bluetooth::ScanResult no_payload;
  no_payload.Address.Set("AA:BB:CC:DD:EE:07");
  EXPECT_FALSE(lookup_->ProcessScanResult(no_payload));
  EXPECT_THAT(logger_.Lines(), ElementsAre("[DeviceInfo] Skipping device with missing name: AA:BB:CC:DD:EE:05",
                                           "[DeviceInfo] Witnessed device with manufacturer data: 6c02ff21",
                                           "[DeviceInfo] Skipping device with missing name: AA:BB:CC:DD:EE:06",
                                           "[DeviceInfo] Skipping device with missing name: AA:BB:CC:DD:EE:07"));
  EXPECT_EQ(CacheFile(), "<missing>");
}

TEST_F(Lookup, UnsupportedNamedDeviceIsReportedButNotCached) {
  auto info = lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:08", "Headphones"));
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->CheckSupported());
  EXPECT_EQ(info->DeviceName, "Headphones");
  EXPECT_EQ(info->BLEName, "Headphones");
  EXPECT_FALSE(info->RequiresVerification);
  EXPECT_THAT(logger_.Lines(), IsEmpty());
  EXPECT_EQ(CacheFile(), "<missing>");
}

// The cache is saved on every advertisement of a supported device, also when
// nothing changed; a file removed in between comes back whole.
TEST_F(Lookup, RepeatedAdvertisementSavesAnUnchangedCache) {
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:09", "KEON")));
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0A", "The Handy")));
  const std::string expected = R"({"AA:BB:CC:DD:EE:09":"KEON","AA:BB:CC:DD:EE:0A":"The Handy"})";
  EXPECT_EQ(CacheFile(), expected);
  std::filesystem::remove(CachePath() + ".json");
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:09", "KEON")));
  EXPECT_EQ(CacheFile(), expected);
  // A new name for a known address replaces the old one.
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:09", "Keon R2")));
  EXPECT_EQ(CacheFile(), R"({"AA:BB:CC:DD:EE:09":"Keon R2","AA:BB:CC:DD:EE:0A":"The Handy"})");
}

// A save that would write the bytes the file already holds is skipped: the
// file is not replaced (its inode stays) until the cache changes.
TEST_F(Lookup, AnUnchangedCacheIsNotWrittenAgain) {
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0C", "KEON")));
  struct stat first {};
  ASSERT_EQ(stat((CachePath() + ".json").c_str(), &first), 0);
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0C", "KEON")));
  struct stat second {};
  ASSERT_EQ(stat((CachePath() + ".json").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "rewritten";
  ASSERT_TRUE(lookup_->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0D", "KEON")));
  struct stat third {};
  ASSERT_EQ(stat((CachePath() + ".json").c_str(), &third), 0);
  EXPECT_NE(first.st_ino, third.st_ino) << "a change is written";
}

TEST_F(Lookup, WithoutACacheEveryCacheStepIsSkipped) {
  auto lookup = NewDeviceDriverLookup(*registry_, logger_, nullptr);
  auto info = lookup->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0B", "LVS-Lush"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Driver->ID, "lvslush");
  EXPECT_FALSE(lookup->ProcessScanResult(Advert("AA:BB:CC:DD:EE:0B", "")));
  EXPECT_EQ(CacheFile(), "<missing>");
}

// Scan results arrive on several event threads; no store may be lost.
TEST_F(Lookup, ConcurrentAdvertisementsAllReachTheFile) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; t++)
    threads.emplace_back([this, t] {
      char address[18];
      for (int i = 0; i < 20; i++) {
        snprintf(address, sizeof address, "AA:BB:CC:DD:%02X:%02X", t, i);
        lookup_->ProcessScanResult(Advert(address, "LVS-Lush"));
      }
    });
  for (auto& t : threads) t.join();
  OpenCache();
  for (int t = 0; t < 6; t++)
    for (int i = 0; i < 20; i++) {
      char address[18];
      snprintf(address, sizeof address, "AA:BB:CC:DD:%02X:%02X", t, i);
      EXPECT_EQ(cache_->Get(address), (std::pair<std::string, bool>{"LVS-Lush", true})) << address;
    }
}

TEST(DeviceNameCache, CorruptFileEndsTheStartWithTheJoinedText) {
  testing::TempDir dir;
  std::ofstream(dir.Join("device_name_cache.json")) << "{\"AA:BB:CC:DD:EE:FF\": \"Bull";
  testing::RecordingLogger logger;
  EXPECT_EQ(OpenDeviceNameCache(logger, dir.Join("device_name_cache")), nullptr);
  ASSERT_EQ(logger.Fatal().size(), 1u);
  EXPECT_THAT(logger.Fatal()[0], StartsWith("failed to create device name cache\n"
                                            "failed to load cache value store\n"
                                            "failed to unmarshal cache file contents\n"));
  EXPECT_GT(logger.Fatal()[0].size(), std::string("failed to create device name cache\n").size() + 70);
}

TEST(DeviceNameCache, LivesInTheWorkFolder) {
  testing::TempDir dir;
  SetApplicationRootDir(dir.Path());
  testing::RecordingLogger logger;
  auto cache = NewDeviceNameCache(logger);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->FilePath(), GetWorkDir() + "/device_name_cache.json");
  EXPECT_EQ(cache->Get("AA:BB:CC:DD:EE:FF"), (std::pair<std::string, bool>{"", false}));
  EXPECT_FALSE(std::filesystem::exists(cache->FilePath()));  // opening creates no file
  SetApplicationRootDir("");
}

}  // namespace
}  // namespace velnor::bt
