#include "platform/bluez/errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace velnor::bluez {

namespace {

bool OneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

Error DbusError(const sdbus::Error& e) {
  if (e.getMessage().empty()) return Error::New(e.getName());
  return Error::New(e.getName() + ": " + e.getMessage());
}

bool IsGone(const sdbus::Error& e) {
  return OneOf(e.getName(), {"org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
                             "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.bluez.Error.DoesNotExist"});
}

bool IsLinkLost(const sdbus::Error& e) {
  if (OneOf(e.getName(), {"org.bluez.Error.NotConnected", "org.freedesktop.DBus.Error.NoReply",
                          "org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut",
                          "org.freedesktop.DBus.Error.Disconnected"}))
    return true;
  // bluetoothd answers a GATT call on a dropped link with a plain failure.
  return e.getName() == "org.bluez.Error.Failed" && ContainsNoCase(e.getMessage(), "not connected");
}

}  // namespace velnor::bluez
