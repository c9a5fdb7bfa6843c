/*
 * Keeps one entry per address in a map and guards it with a single mutex that is not recursive.
 * Public methods take the lock and then use the helpers ending in Locked, which expect it to be
 * held and must not take it again. Entries come into being only in RegisterLocked, so registering,
 * sighting and attaching a Device share one rule for purpose and logging. Lookups hand out copies,
 * because a pointer or reference into the map is good only until another thread erases the entry.
 */
#include "velnor-native-bt/device_registry.h"

#include <bitset>

namespace velnor::bt {

namespace {

// "%b" of a purpose: 0, 1 or 10.
std::string Binary(int value) {
  // Zero has no '1' digit: the search below would find nothing and substr would throw.
  if (value <= 0) return "0";
  // For 2 the text is thirty zeros and then "10"; the first '1' is at index 30, so "10" is left.
  std::string digits = std::bitset<32>(static_cast<unsigned>(value)).to_string();
  return digits.substr(digits.find('1'));
}

}  // namespace

// The pointer leads into the map, so callers finish with it, or copy from it, before they release
// the lock.
const DeviceEntry* DeviceRegistry::FindLocked(const std::string& address) const {
  auto it = entries_.find(address);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<DeviceEntry> DeviceRegistry::GetEntry(const std::string& address) const {
  std::lock_guard lock(mu_);
  const DeviceEntry* entry = FindLocked(address);
  if (!entry) return std::nullopt;
  return *entry;
}

bool DeviceRegistry::UpdateEntry(const std::string& address, const std::function<void(DeviceEntry&)>& fn) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return false;
  fn(it->second);
  return true;
}

DeviceEntry& DeviceRegistry::RegisterLocked(const std::string& address, DeviceConnectionPurpose purpose,
                                            bool check_purpose) {
  auto it = entries_.find(address);
  // With a wanted entry and PurposeVerify, check_purpose false returns the entry untouched, while
  // true falls through and overwrites the purpose.
  if (it != entries_.end() && (!check_purpose || it->second.Purpose == purpose)) return it->second;
  if (it == entries_.end()) {
    DeviceEntry entry;
    entry.Address = address;
    entry.Added = clock_.Now();
    it = entries_.emplace(address, std::move(entry)).first;
  }
  // Reached by a new entry and by a change of purpose; in the second case Added, Device and
  // RetryCount survive.
  it->second.Purpose = purpose;
  logger_.LogString("Registered device: address=" + address + ",purpose=" + Binary(purpose));
  return it->second;
}

DeviceEntry DeviceRegistry::RegisterAddressWithPurpose(const std::string& address, DeviceConnectionPurpose purpose,
                                                       bool check_purpose) {
  std::lock_guard lock(mu_);
  // The copy is made from the reference before the guard is destroyed, so still under the lock.
  return RegisterLocked(address, purpose, check_purpose);
}

bool DeviceRegistry::RegisterAddress(const std::string& address) {
  std::lock_guard lock(mu_);
  RegisterLocked(address, PurposeConnect, true);
  return true;
}

void DeviceRegistry::SeenAddress(const DeviceDriverMappingInfo& info) {
  std::lock_guard lock(mu_);
  // The scan result is replaced even when the purpose is kept, so a wanted entry also carries the
  // latest one.
  RegisterLocked(info.Address, PurposeSeen, false).SeenDeviceDriverMappingInfo = info;
}

void DeviceRegistry::RemoveSeenAddress(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return;
  if (it->second.Purpose == PurposeSeen) {
    RemoveAddressLocked(address);
  } else {
    it->second.SeenDeviceDriverMappingInfo.reset();
  }
}

bool DeviceRegistry::RemoveAddressLocked(const std::string& address) {
  logger_.LogString("Removing device: " + address);
  return entries_.erase(address) > 0;
}

bool DeviceRegistry::RemoveAddress(const std::string& address) {
  // The test accepts any entry, so false means there was none; a removal that succeeds has already
  // logged its line in RemoveAddressLocked.
  if (RemoveAddressIf(address, [](const DeviceEntry&) { return true; })) return true;
  logger_.LogString("Removing device: " + address);  // logged for a missing address too
  return false;
}

bool DeviceRegistry::RemoveAddressIf(const std::string& address,
                                     const std::function<bool(const DeviceEntry&)>& test) {
  // Released after the lock: the driver may close, the timer's function go.
  std::shared_ptr<Device> dropped;
  std::shared_ptr<OneShotTimer> timer;
  // Must stay below the two pointers: locals are destroyed in reverse order, so the mutex is
  // unlocked before they let go.
  std::lock_guard lock(mu_);
  auto it = entries_.find(address);
  if (it == entries_.end() || !test(it->second)) return false;
  dropped = std::move(it->second.Device);
  // A timer of a forgotten address must not give up a later request for it.
  timer = std::move(it->second.DeviceNotFoundTimer);
  if (timer) timer->Stop();
  return RemoveAddressLocked(address);
}

bool DeviceRegistry::AddDevice(const std::string& address, std::shared_ptr<Device> device) {
  std::lock_guard lock(mu_);
  logger_.LogString("Adding device instance: address=" + address);
  DeviceEntry& entry = RegisterLocked(address, PurposeConnect, false);
  // A Device here means that the entry existed, so the registration above changed nothing and the
  // refusal leaves it as it was.
  if (entry.Device) return false;
  entry.Device = std::move(device);
  entry.RetryCount = 0;
  return true;
}

bool DeviceRegistry::RemoveDevice(const std::string& address) {
  std::shared_ptr<Device> dropped;  // released after the lock: its driver may close
  std::lock_guard lock(mu_);
  logger_.LogString("Removing device instance from: address=" + address);
  auto it = entries_.find(address);
  if (it == entries_.end() || !it->second.Device) return false;
  // The entry stays with its purpose and RetryCount; the next successful AddDevice resets the
  // count.
  dropped = std::move(it->second.Device);
  it->second.SeenDeviceDriverMappingInfo.reset();
  return true;
}

OptionalPurpose DeviceRegistry::GetPurpose(const std::string& address) const {
  std::lock_guard lock(mu_);
  const DeviceEntry* entry = FindLocked(address);
  if (!entry) return std::nullopt;
  return entry->Purpose;
}

bool DeviceRegistry::CheckPurpose(const std::string& address, DeviceConnectionPurpose purpose) const {
  // An empty optional equals no value, so a missing address does not pass for PurposeSeen,
  // although that is 0.
  return GetPurpose(address) == purpose;
}

bool DeviceRegistry::Need(const std::string& address) const {
  std::lock_guard lock(mu_);
  const DeviceEntry* entry = FindLocked(address);
  // A missing address is neither needed nor satisfied: this and CheckDeviceSatisfied both answer
  // false.
  return entry && !entry->CheckSatisfied();
}

bool DeviceRegistry::CheckSatisfied() const {
  std::lock_guard lock(mu_);
  // An empty registry counts as satisfied.
  for (const auto& [address, entry] : entries_) {
    if (!entry.CheckSatisfied()) return false;
  }
  return true;
}

bool DeviceRegistry::CheckDeviceSatisfied(const std::string& address) const {
  std::lock_guard lock(mu_);
  const DeviceEntry* entry = FindLocked(address);
  return entry && entry->CheckDeviceSatisfied();
}

bool DeviceRegistry::CanRetry(const std::string& address) const {
  std::lock_guard lock(mu_);
  const DeviceEntry* entry = FindLocked(address);
  return entry && entry->CanRetry();
}

void DeviceRegistry::MarkRetry(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(address);
  // Looked up with find, since indexing the map would create an entry for an unknown address.
  if (it != entries_.end()) ++it->second.RetryCount;
}

std::vector<std::shared_ptr<Device>> DeviceRegistry::GetPresentDevices() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<Device>> devices;
  for (const auto& [address, entry] : entries_) {
    if (entry.Device) devices.push_back(entry.Device);
  }
  return devices;
}

size_t DeviceRegistry::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

// The registry keeps references, so the logger and clock must outlive it.
std::unique_ptr<DeviceRegistry> NewDeviceRegistry(Logger& logger, Clock& clock) {
  return std::make_unique<DeviceRegistry>(logger, clock);
}

}  // namespace velnor::bt
