#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <utility>

#include "velnor-core/cached_value_store.h"
#include "velnor-core/error.h"
#include "velnor-core/logger.h"

namespace velnor::bt {

// "failed to create device name cache"
extern const Error ErrDeviceNameCache;

// The names under which supported devices were last recognised, by upper-case
// address, kept in "device_name_cache.json" in the work folder so that a
// device that advertises without a name is still recognised, also in later
// runs. Shared by the scan-event threads: every call holds the cache's lock.
class DeviceNameCache {
 public:
  using Store = CachedValueStore<std::string, std::string>;
  explicit DeviceNameCache(std::unique_ptr<Store> store) : store_(std::move(store)) {}

  // The cached name and true, or "" and false.
  std::pair<std::string, bool> Get(const std::string& address) const;
  // Stores the name when the cache holds another (or none), then saves the
  // cache, in the same hold of the lock so that no concurrent store is lost
  // between the two. A save that would write the bytes of the last successful
  // one is skipped. A failed save is ignored; the next one tries again.
  void Remember(const std::string& address, const std::string& name);
  std::string FilePath() const;

 private:
  mutable std::mutex mu_;
  struct FileStamp {
    uintmax_t size;
    std::filesystem::file_time_type time;
    bool operator==(const FileStamp&) const = default;
  };
  std::optional<FileStamp> Stamp() const;

  std::unique_ptr<Store> store_;
  bool unsaved_ = false;                // the store holds what the file does not
  std::optional<FileStamp> written_;  // the file as the last save left it
};

// Opens the cache on "device_name_cache" in the work folder, loading the file
// when it exists. A file that cannot be read or decoded ends the process
// through the logger's ExitWithError with ErrDeviceNameCache joined with the
// store's error; then (for loggers that record instead) null is returned.
std::shared_ptr<DeviceNameCache> NewDeviceNameCache(Logger& logger);
// The same on a path of the caller's choice (".json" is appended unless there).
std::shared_ptr<DeviceNameCache> OpenDeviceNameCache(Logger& logger, const std::string& path);

}  // namespace velnor::bt
