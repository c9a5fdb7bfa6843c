#pragma once

#include <cstdint>

// The names of bluetoothd's D-Bus API that this backend uses.
namespace velnor::bluez::names {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kRootPath = "/";

inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kGattService = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kAgentManager = "org.bluez.AgentManager1";
inline constexpr const char* kAgent = "org.bluez.Agent1";
inline constexpr const char* kAgentManagerPath = "/org/bluez";

inline constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline constexpr const char* kDbus = "org.freedesktop.DBus";

// The agent this process registers for pairings that need no PIN.
inline constexpr const char* kAgentPath = "/org/velnor/agent";
inline constexpr const char* kAgentCapability = "NoInputNoOutput";

// GattCharacteristic1.Flags and the property bits the central reads.
struct CharacteristicFlag {
  const char* flag;
  uint32_t bit;
};
inline constexpr CharacteristicFlag kCharacteristicFlags[] = {
    {"broadcast", 0x01},
    {"read", 0x02},
    {"write-without-response", 0x04},
    {"write", 0x08},
    {"notify", 0x10},
    {"indicate", 0x20},
    {"authenticated-signed-writes", 0x40},
    {"extended-properties", 0x80},
    {"reliable-write", 0x100},
    {"writable-auxiliaries", 0x200},
};

}  // namespace velnor::bluez::names
