// A driver configuration document, loaded as the host loads its own: every
// fault is an error (recorded by the logger, not an exit), a loaded registry
// answers lookups, and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/driver_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  velnor::testing::RecordingLogger logger;
  velnor::bt::DriverRegistry registry(logger);
  velnor::Error err = registry.LoadYAMLMasterConfig(document);
  if (err.ok() != logger.Fatal().empty()) std::abort();
  if (err) return 0;
  for (const auto& [id, entry] : registry.Entries()) {
    if (id != entry->ID) std::abort();
    registry.MatchLocalName(entry->DeviceName);
    registry.MatchManufacturerDataText(id);
  }
  velnor::bluetooth::ManufacturerDataMap mdata;
  mdata[0x005D] = std::vector<uint8_t>(data, data + std::min<size_t>(size, 8));
  registry.MatchManufacturerData(mdata);
  return 0;
}
