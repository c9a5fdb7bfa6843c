/*
 * Holds the D-Bus names, small helpers and state records from which the fake's object tree is
 * built. A Device owns its Services and a Service owns its Characteristics, each through
 * unique_ptr, so the records keep their addresses while the vectors grow.
 */
#pragma once

// The fake bluetoothd's own objects, shared by its two source files.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/bluez/testing/fake_bluez.h"

namespace velnor::bluez::testing {

namespace fake {

inline constexpr const char* kAdapterPath = "/org/bluez/hci0";
inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kService = "org.bluez.GattService1";
inline constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kAgentManager = "org.bluez.AgentManager1";

using Options = std::map<std::string, sdbus::Variant>;

inline std::string DevicePath(const std::string& address) {
  std::string path = std::string(kAdapterPath) + "/dev_" + address;
  // A D-Bus object path allows only letters, digits and underscores between slashes, so an address
  // ending in ":0F" gives a path ending in "_0F".
  std::replace(path.begin(), path.end(), ':', '_');
  return path;
}

// Four lower-case digits with leading zeros: 10 gives "000a". The mask drops higher bits, so
// 0x1000a gives "000a" as well.
inline std::string Hex4(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", n & 0xFFFF);
  return text;
}

// Compares whole flags: "write" does not match "write-without-response".
inline bool Has(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

inline sdbus::Error NotConnected() { return sdbus::Error("org.bluez.Error.Failed", "Not connected"); }

}  // namespace fake

struct FakeBluez::Characteristic {
  std::string path;
  std::string uuid;
  std::vector<std::string> flags;
  std::vector<uint8_t> value;
  bool notifying = false;
  // Declared last and so destroyed first, before the fields that its getters read.
  std::unique_ptr<sdbus::IObject> object;
};

struct FakeBluez::Service {
  std::string path;
  std::string uuid;
  std::unique_ptr<sdbus::IObject> object;
  std::vector<std::unique_ptr<Characteristic>> characteristics;
};

struct FakeBluez::Device {
  FakePeripheral spec;
  std::string path;
  bool connected = false;
  bool resolved = false;
  bool paired = false;
  std::unique_ptr<sdbus::IObject> object;
  std::vector<std::unique_ptr<Service>> services;  // exported once first connected
};

}  // namespace velnor::bluez::testing
