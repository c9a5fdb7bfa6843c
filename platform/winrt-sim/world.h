#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/runtime/object.h"
#include "velnor-core/error.h"

namespace velnor::winrt_sim {

namespace rt = bluetooth::runtime;

// A handler list of a characteristic object, reached by notifications.
class NotificationSink {
 public:
  virtual ~NotificationSink() = default;
  virtual void Deliver(const std::vector<uint8_t>& value) = 0;
};

struct CharacteristicModel {
  rt::Guid uuid;
  std::string text;  // lower-case UUID text
  uint32_t properties = 0;
  std::vector<uint8_t> value;
  // What the platform's cache holds, stale when the peripheral has changed the
  // value since; filled by every read from the device.
  std::optional<std::vector<uint8_t>> cached_value;
  int subscribed = 0;  // the configuration descriptor's value: 1 notify, 2 indicate
  std::vector<std::weak_ptr<NotificationSink>> sinks;
};

struct ServiceModel {
  rt::Guid uuid;
  std::string text;
  std::vector<std::shared_ptr<CharacteristicModel>> characteristics;
};

struct AdvertisementPacket {
  std::optional<std::string> local_name;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> manufacturer_data;
  bool has_advertisement = true;
  bool scan_response = false;  // sent only in answer to an active scan
};

struct PeripheralModel {
  uint64_t address_number = 0;
  std::string address;  // "01:23:45:67:89:AB"
  int16_t rssi = -60;
  bool advertises = true;
  std::vector<AdvertisementPacket> packets;
  size_t next_packet = 0;
  std::vector<std::shared_ptr<ServiceModel>> services;
  // The services as the platform's cache remembers them; a cached discovery
  // answers from here without reaching the peripheral.
  std::optional<std::vector<std::shared_ptr<ServiceModel>>> cached_services;
  uint16_t mtu = 23;
  bool can_pair = false;
  bool paired = false;
  bool pairing_fails = false;
  bool raises_pairing_request = true;
  bool reachable = true;
  int maintained = 0;  // sessions with MaintainConnection on
  std::chrono::milliseconds lose_link_after{-1};
  std::chrono::milliseconds appear_after{0};

  bool LinkUp() const { return reachable && maintained > 0; }
  // A timed loss of the link takes effect once its time has come.
  void ApplyTimedLinkLoss(std::chrono::milliseconds since_load) {
    if (lose_link_after.count() >= 0 && since_load >= lose_link_after) reachable = false;
  }
};

struct Fault {
  std::string member;
  std::string address;         // empty: any
  std::string characteristic;  // lower-case UUID text or empty: any
  std::string effect;          // fail, canceled, error, null, status, lose_link
  int status = 0;
  int skip = 0;
  int count = -1;  // -1: every matching call
};

struct World {
  bool radio = true;
  std::chrono::milliseconds latency{1};
  std::chrono::milliseconds advertisement_interval{50};
  std::chrono::milliseconds radio_off_after{-1};
  std::chrono::milliseconds stop_latency{0};  // from Stop to the Stopped event
  // A write on a lost link completes with GATT status Unreachable instead of
  // failing with status Error.
  bool unreachable_writes = false;
  std::vector<std::shared_ptr<PeripheralModel>> peripherals;
  std::vector<Fault> faults;
};

// Parses the world's JSON text (format in README.md).
Result<World> ParseWorld(const std::string& text);

// The forms in which the world keeps its keys, for the reader and the test
// controls alike.
// "01:23:45:67:89:AB" of a 48-bit address.
std::string AddressText(uint64_t number);
// An address text as the world keeps it: upper case.
std::string UpperText(std::string text);
// A UUID text in lower case, a 4- or 8-digit short form expanded on the
// Bluetooth base UUID.
std::string UuidText(std::string text);

}  // namespace velnor::winrt_sim
