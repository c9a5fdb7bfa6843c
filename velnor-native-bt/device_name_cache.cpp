#include "velnor-native-bt/device_name_cache.h"

#include "velnor-core/folders.h"

namespace velnor::bt {

const Error ErrDeviceNameCache = Error::New("failed to create device name cache");

std::pair<std::string, bool> DeviceNameCache::Get(const std::string& address) const {
  std::lock_guard lock(mu_);
  return store_->Get(address);
}

void DeviceNameCache::Remember(const std::string& address, const std::string& name) {
  std::lock_guard lock(mu_);
  store_->Add(address, name);
  (void)store_->Save();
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
