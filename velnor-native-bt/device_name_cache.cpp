#include "velnor-native-bt/device_name_cache.h"

#include <filesystem>

#include "velnor-core/folders.h"

namespace velnor::bt {

const Error ErrDeviceNameCache = Error::New("failed to create device name cache");

std::pair<std::string, bool> DeviceNameCache::Get(const std::string& address) const {
  std::lock_guard lock(mu_);
  return store_->Get(address);
}

void DeviceNameCache::Remember(const std::string& address, const std::string& name) {
  std::lock_guard lock(mu_);
  if (store_->Add(address, name)) unsaved_ = true;
  // Saving an unchanged cache over the file we wrote last would write the
  // very bytes it holds (a flushed write on the scan thread for every
  // advertisement); a file changed or removed since is written again.
  if (!unsaved_ && written_ && *written_ == Stamp()) return;
  if (store_->Save()) return;
  unsaved_ = false;
  written_ = Stamp();
}

std::optional<DeviceNameCache::FileStamp> DeviceNameCache::Stamp() const {
  std::error_code ec;
  const auto& path = store_->GetFilePath();
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{size, time};
}

std::string DeviceNameCache::FilePath() const {
  std::lock_guard lock(mu_);
  return store_->GetFilePath();
}

std::shared_ptr<DeviceNameCache> OpenDeviceNameCache(Logger& logger, const std::string& path) {
  auto [store, err] = NewCachedValueStore<std::string, std::string>(path);
  if (err || !store) {
    logger.ExitWithError(Error::Join({ErrDeviceNameCache, err}).Text());
    return nullptr;
  }
  return std::make_shared<DeviceNameCache>(std::move(store));
}

std::shared_ptr<DeviceNameCache> NewDeviceNameCache(Logger& logger) {
  return OpenDeviceNameCache(logger, GetWorkDir() + "/device_name_cache");
}

}  // namespace velnor::bt
