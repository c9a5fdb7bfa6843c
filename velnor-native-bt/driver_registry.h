#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bluetooth/scan_result.h"
#include "velnor-core/error.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/driver_config.h"
#include "velnor-native-bt/driver_entry.h"

namespace velnor::bt {

// The drivers the host knows, loaded and checked once at start-up and only
// read afterwards: matching runs on several event threads at once without a
// lock.
class DriverRegistry {
 public:
  explicit DriverRegistry(Logger& logger) : logger_(logger) {}

  // LoadYAMLMasterConfig(masterDriverConfig).
  Error LoadReleaseDrivers();
  // Parses a configuration document and loads it. Every fault is passed to
  // the logger's ExitWithError, which ends the process; the error is also
  // returned, for loggers that record instead of exiting.
  Error LoadYAMLMasterConfig(std::string_view document);
  // Checks and adds one entry per driver object, then logs the count. Stops
  // at the first faulty driver; no entry is added half-built.
  Error LoadDriverConfig(std::map<std::string, DriverConfig> configs);
  // Stores the entry under its ID, replacing any earlier one.
  void Add(DriverEntry entry);

  // The first entry whose pattern is found in the text, or null.
  std::shared_ptr<const DriverEntry> MatchLocalName(std::string_view name) const;
  std::shared_ptr<const DriverEntry> MatchManufacturerData(const bluetooth::ManufacturerDataMap& data) const;
  // The same on data already turned into its text, for callers that have it.
  std::shared_ptr<const DriverEntry> MatchManufacturerDataText(std::string_view text) const;

  const std::map<std::string, std::shared_ptr<const DriverEntry>>& Entries() const { return entries_; }
  std::shared_ptr<const DriverEntry> Find(const std::string& id) const;

 private:
  Error Fatal(const std::string& text);
  std::shared_ptr<const DriverEntry> MatchText(std::string_view text, bool by_name) const;

  std::map<std::string, std::shared_ptr<const DriverEntry>> entries_;
  Logger& logger_;
};

// A registry on which LoadReleaseDrivers has run.
std::unique_ptr<DriverRegistry> NewDriverRegistry(Logger& logger);

}  // namespace velnor::bt
