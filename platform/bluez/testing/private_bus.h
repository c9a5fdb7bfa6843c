#pragma once

#include <sys/types.h>

#include <string>

namespace velnor::bluez::testing {

// A D-Bus bus of the test's own: a dbus-daemon child with the session
// configuration (anyone may own any name), ended when this goes.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started; `error()` says why.
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string error_;
};

}  // namespace velnor::bluez::testing
