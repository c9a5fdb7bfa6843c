#pragma once

// What the GATT tests of either runtime share: a connected device with the
// characteristics of its service 0xFFF0, found by the central.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/device.h"
#include "bluetooth/gatt.h"
#include "bluetooth/uuid.h"

namespace velnor::bluetooth::testing {

// The texts of a list of values that print themselves (UUIDs, services).
std::vector<std::string> Texts(const auto& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.String());
  return out;
}

// A fixture's connected device, its service 0xFFF0 and that service's
// characteristics; a fixture derives from it and sets `device` itself.
class DiscoveredDevice {
 protected:
  // Discovers service 0xFFF0 of `device` and its characteristics.
  void DiscoverFirstService() {
    ASSERT_TRUE(device);
    auto [s, serr] = device->DiscoverServices({New16BitUUID(0xFFF0)});
    ASSERT_FALSE(serr) << serr.Text();
    ASSERT_EQ(s.size(), 1u);
    services = s;
    auto [c, cerr] = services[0].DiscoverCharacteristics({});
    ASSERT_FALSE(cerr) << cerr.Text();
    characteristics = c;
  }
  // The discovered characteristic of the 16-bit UUID.
  const DeviceCharacteristic& Char(uint16_t v) {
    for (const auto& c : characteristics)
      if (c.UUID() == New16BitUUID(v)) return c;
    ADD_FAILURE() << "no characteristic " << v;
    return characteristics.at(0);
  }
  // Lets go of what was found and disconnects the device.
  void Release() {
    characteristics.clear();
    services.clear();
    if (device) device->Disconnect();
    device.reset();
  }

  std::shared_ptr<Device> device;
  std::vector<DeviceService> services;
  std::vector<DeviceCharacteristic> characteristics;
};

}  // namespace velnor::bluetooth::testing
