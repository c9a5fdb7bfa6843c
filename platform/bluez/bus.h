#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/bluez/object_cache.h"
#include "velnor-core/error.h"

namespace velnor::bluez {

class Agent;

// The connection to bluetoothd: the bus, its event-loop thread (which only
// feeds the object cache), and proxies for calls from other threads.
class Bus : public std::enable_shared_from_this<Bus> {
 public:
  // `address` empty: the system bus (which honours DBUS_SYSTEM_BUS_ADDRESS).
  // The error says in plain words which of the bus and bluetoothd is missing.
  static Result<std::shared_ptr<Bus>> Open(const std::string& address);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Reads every object of bluetoothd again.
  Error Refresh();

  ObjectCache& Objects() { return objects_; }
  sdbus::IConnection& Connection() { return *connection_; }
  // Calls a method of a bluetoothd object and waits for the answer, which
  // `read` takes apart on the bus thread. The call is sent without blocking
  // the connection, unlike sdbus-c++'s synchronous calls, during which
  // nothing else on it is served: neither signals nor bluetoothd's requests
  // to our pairing agent, for which Pair itself waits. Never to be called
  // on the bus thread. Throws the answer's sdbus::Error.
  void Call(const std::string& path, const char* interface, const char* method, std::chrono::milliseconds timeout,
            const std::function<void(sdbus::MethodCall&)>& write = {},
            const std::function<void(sdbus::MethodReply&)>& read = {});
  // A boolean property of a device object, asked afresh rather than taken
  // from the cache; throws the call's sdbus::Error.
  bool DeviceFlag(const std::string& device, const char* name);

 private:
  std::unique_ptr<sdbus::IProxy> Proxy(const std::string& path);
  explicit Bus(std::unique_ptr<sdbus::IConnection> connection) : connection_(std::move(connection)) {}
  void Watch();

  friend class Agent;

  std::unique_ptr<sdbus::IConnection> connection_;
  std::vector<sdbus::Slot> matches_;
  ObjectCache objects_;
  // Registered by the first pairing that needs it; goes before the connection.
  std::mutex agent_mu_;
  std::shared_ptr<Agent> agent_;
};

}  // namespace velnor::bluez
