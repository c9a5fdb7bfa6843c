#include "platform/bluez/bus.h"

#include "platform/bluez/errors.h"
#include "platform/bluez/names.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

std::string Match(const std::string& rule) { return "type='signal',sender='" + std::string(names::kService) + "'," + rule; }

}  // namespace

Result<std::shared_ptr<Bus>> Bus::Open(const std::string& address) {
  std::unique_ptr<sdbus::IConnection> connection;
  try {
    connection = address.empty() ? sdbus::createSystemBusConnection()
                                 : sdbus::createSessionBusConnectionWithAddress(address);
  } catch (const sdbus::Error& e) {
    return {nullptr, Error::New("bluez: the system bus cannot be reached (" + DbusError(e).Text() + ")")};
  }
  std::shared_ptr<Bus> bus(new Bus(std::move(connection)));
  try {
    bus->Watch();
    bus->connection_->enterEventLoopAsync();
  } catch (const sdbus::Error& e) {
    return {nullptr, Error::New("bluez: the system bus cannot be watched (" + DbusError(e).Text() + ")")};
  }
  if (Error err = bus->Refresh()) return {nullptr, err};
  return {bus, Error()};
}

Bus::~Bus() {
  // The loop thread has ended before the handlers it calls go.
  connection_->leaveEventLoop();
  matches_.clear();
}

void Bus::Watch() {
  matches_.push_back(connection_->addMatch(
      Match("interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"), [this](sdbus::Message& m) {
        std::string interface;
        Properties changed;
        std::vector<std::string> invalidated;
        try {
          m >> interface >> changed >> invalidated;
        } catch (const sdbus::Error&) {
          return;
        }
        objects_.Change(m.getPath(), interface, changed);
      }));
  matches_.push_back(connection_->addMatch(
      Match("interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'"), [this](sdbus::Message& m) {
        sdbus::ObjectPath path;
        Interfaces interfaces;
        try {
          m >> path >> interfaces;
        } catch (const sdbus::Error&) {
          return;
        }
        objects_.Add(path, interfaces);
      }));
  matches_.push_back(connection_->addMatch(
      Match("interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'"), [this](sdbus::Message& m) {
        sdbus::ObjectPath path;
        std::vector<std::string> interfaces;
        try {
          m >> path >> interfaces;
        } catch (const sdbus::Error&) {
          return;
        }
        objects_.Remove(path, interfaces);
      }));
  // bluetoothd leaving or coming back.
  matches_.push_back(connection_->addMatch(
      "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + std::string(names::kService) +
          "'",
      [this](sdbus::Message& m) {
        std::string name, old_owner, new_owner;
        try {
          m >> name >> old_owner >> new_owner;
        } catch (const sdbus::Error&) {
          return;
        }
        if (new_owner.empty()) {
          objects_.Clear();
        } else {
          // Not on this thread: a call from here would hold up the signals it waits behind.
          Workers::Get().Post([weak = weak_from_this()] {
            if (auto bus = weak.lock()) bus->Refresh();
          });
        }
      }));
}

Error Bus::Refresh() {
  ManagedObjects objects;
  try {
    auto proxy = Proxy(names::kRootPath);
    proxy->callMethod("GetManagedObjects").onInterface(names::kObjectManager).storeResultsTo(objects);
  } catch (const sdbus::Error& e) {
    if (e.getName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        e.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner")
      return Error::New("bluez: bluetoothd is not running (" + DbusError(e).Text() + ")");
    if (e.getName() == "org.freedesktop.DBus.Error.AccessDenied")
      return Error::New("bluez: this user may not talk to bluetoothd on the system bus (" + DbusError(e).Text() + ")");
    return Error::New("bluez: bluetoothd's objects cannot be read (" + DbusError(e).Text() + ")");
  }
  objects_.Replace(objects);
  return Error();
}

std::unique_ptr<sdbus::IProxy> Bus::Proxy(const std::string& path) {
  return sdbus::createProxy(*connection_, names::kService, path);
}

}  // namespace velnor::bluez
