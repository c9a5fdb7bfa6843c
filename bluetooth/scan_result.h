#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/address.h"
#include "bluetooth/uuid.h"

namespace velnor::bluetooth {

// Manufacturer data of an advertisement: company identifier to bytes.
using ManufacturerDataMap = std::map<uint16_t, std::vector<uint8_t>>;

// The data of one advertisement. On this platform only the local name and
// the manufacturer data are ever filled.
class AdvertisementPayload {
 public:
  virtual ~AdvertisementPayload() = default;
  // The raw advertisement bytes; none on this platform.
  virtual std::vector<uint8_t> Bytes() const = 0;
  virtual bool HasServiceUUID(const UUID& uuid) const = 0;
  // Empty when no name was advertised.
  virtual std::string LocalName() const = 0;
  // Always present; empty when the advertisement had none.
  virtual ManufacturerDataMap ManufacturerData() const = 0;
};

struct AdvertisementFields {
  std::string LocalName;
  std::vector<UUID> ServiceUUIDs;
  ManufacturerDataMap ManufacturerData;
};

// The payload that the central builds: it returns its fields.
class advertisementFields : public AdvertisementPayload {
 public:
  explicit advertisementFields(AdvertisementFields fields) : fields_(std::move(fields)) {}
  std::vector<uint8_t> Bytes() const override { return {}; }
  bool HasServiceUUID(const UUID& uuid) const override;
  std::string LocalName() const override { return fields_.LocalName; }
  ManufacturerDataMap ManufacturerData() const override { return fields_.ManufacturerData; }

 private:
  const AdvertisementFields fields_;
};

// One received advertisement. Copies share the (immutable) payload.
struct ScanResult {
  bluetooth::Address Address;
  int16_t RSSI = 0;
  std::shared_ptr<const bluetooth::AdvertisementPayload> AdvertisementPayload;
};

}  // namespace velnor::bluetooth
