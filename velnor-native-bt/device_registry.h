#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velnor-core/clock.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/device_entry.h"

namespace velnor::bt {

// Every address the host deals with, by purpose, under one lock. Addresses
// are the upper-case texts; the registry does not change their case.
//
// Each operation holds the lock for its whole run and never calls out while
// holding it (apart from logging, which never blocks). The functions given to
// UpdateEntry and ForEachEntry run under the lock: they must not call back
// into the registry, connect, send, sleep or wait.
class DeviceRegistry {
 public:
  explicit DeviceRegistry(Logger& logger, Clock& clock = SystemClock()) : logger_(logger), clock_(clock) {}

  // A copy of the entry, or none.
  std::optional<DeviceEntry> GetEntry(const std::string& address) const;
  // Runs fn on the entry under the lock; false (fn not run) without an entry.
  bool UpdateEntry(const std::string& address, const std::function<void(DeviceEntry&)>& fn);

  // The entry of the address (a copy). An existing entry is kept as it is
  // unless check_purpose is set and its purpose differs; otherwise the entry
  // is made when missing, given the purpose and the registration is logged.
  DeviceEntry RegisterAddressWithPurpose(const std::string& address, DeviceConnectionPurpose purpose,
                                         bool check_purpose);
  // The address becomes wanted; always true.
  bool RegisterAddress(const std::string& address);
  // Registers the advertised address as seen (an existing entry keeps its
  // purpose) and keeps the info as its last scan result.
  void SeenAddress(const DeviceDriverMappingInfo& info);
  // A seen-only entry is removed; another keeps its purpose and loses only
  // its last scan result.
  void RemoveSeenAddress(const std::string& address);
  // Whether the entry was there. Its not-found timer is stopped.
  bool RemoveAddress(const std::string& address);
  // RemoveAddress when the entry is there and `test` (run under the lock, as
  // UpdateEntry's function) holds for it: decided and done in one holding.
  bool RemoveAddressIf(const std::string& address, const std::function<bool(const DeviceEntry&)>& test);

  // Attaches the host Device to the entry (made wanted when missing) and
  // resets its retries; false, changing nothing, when it already has one.
  bool AddDevice(const std::string& address, std::shared_ptr<Device> device);
  // Detaches the host Device and the last scan result; false when the entry
  // or its Device is missing.
  bool RemoveDevice(const std::string& address);

  // None for an address without an entry.
  OptionalPurpose GetPurpose(const std::string& address) const;
  // False for an address without an entry.
  bool CheckPurpose(const std::string& address, DeviceConnectionPurpose purpose) const;

  bool Need(const std::string& address) const;
  bool CheckSatisfied() const;
  bool CheckDeviceSatisfied(const std::string& address) const;
  bool CanRetry(const std::string& address) const;
  void MarkRetry(const std::string& address);

  // The host Devices of all entries that have one, copied under the lock;
  // each copy keeps its record alive for as long as the caller holds it.
  std::vector<std::shared_ptr<Device>> GetPresentDevices() const;

  size_t Size() const;

 private:
  DeviceEntry& RegisterLocked(const std::string& address, DeviceConnectionPurpose purpose, bool check_purpose);
  bool RemoveAddressLocked(const std::string& address);
  const DeviceEntry* FindLocked(const std::string& address) const;

  mutable std::mutex mu_;
  std::map<std::string, DeviceEntry> entries_;
  Logger& logger_;
  Clock& clock_;
};

std::unique_ptr<DeviceRegistry> NewDeviceRegistry(Logger& logger, Clock& clock = SystemClock());

}  // namespace velnor::bt
