#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velnor-core/error.h"

// Control of the simulated Bluetooth runtime, for tests. Programs never call
// this: they find their world through VELNOR_SIM_BT_WORLD (see README.md).
namespace velnor::winrt_sim {

struct AirLogEntry {
  double time_ms = 0;  // since the world was loaded
  std::string address;
  std::string service;
  std::string characteristic;
  std::vector<uint8_t> bytes;
  bool with_response = false;
};

// Replaces the world with the JSON text (empty: the radio is present and
// silent) after waiting for the simulator's pending work, and forgets the
// runtime's initialisation, the call trace and the air log.
Error Reset(const std::string& world_json = "");

// Every runtime member called since the reset, in order ("Class.Member");
// the first million are kept.
std::vector<std::string> Calls();
// The calls whose member name starts with the prefix.
std::vector<std::string> CallsStartingWith(const std::string& prefix);

// Everything written to a characteristic that reached the air.
std::vector<AirLogEntry> AirLog();

// Runtime objects alive now (the simulator's and the handlers of its users).
int64_t LiveObjects();

// Waits until no completion or event is pending; false after two seconds.
bool Quiesce();

// The peripheral sends a value of a characteristic to the subscribers.
void Notify(const std::string& address, const std::string& characteristic, const std::vector<uint8_t>& value);
// The platform stops every running watcher by itself (the radio went off).
void StopWatchers();
// The peripheral's link is lost: its GATT operations fail from now on.
void LoseLink(const std::string& address);
// Whether the peripheral is paired.
bool IsPaired(const std::string& address);
// Sessions that keep a connection to the peripheral open.
int MaintainedSessions(const std::string& address);
// What the client configuration descriptor of the characteristic was last
// set to: 0 nothing, 1 notifications, 2 indications.
int Subscription(const std::string& address, const std::string& characteristic);
// The characteristic's current value on the peripheral.
std::vector<uint8_t> Value(const std::string& address, const std::string& characteristic);

}  // namespace velnor::winrt_sim
