/*
 * Holds a connection to bluetoothd whose event-loop thread turns signals into changes of an object
 * cache, while other threads make blocking calls over the same connection. Open subscribes to the
 * signals, starts the loop and only then reads all objects, so a change during the read is not
 * missed. Call sends its message asynchronously and sleeps until the loop thread hands over the
 * answer, so it needs a running loop and would wait for itself on that thread. Call reports
 * failures by throwing; Open and Refresh turn them into an Error.
 */
#include "platform/bluez/bus.h"

#include <condition_variable>
#include <optional>

#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/names.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

// Narrows a rule to signals sent by bluetoothd's bus name, so other programs' signals of the same
// kind do not reach the cache. The rule is appended after a comma and must not begin with one.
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
  // Plain new, because the constructor is private and make_shared cannot reach it. The shared_ptr
  // has to exist before Watch's handlers run, as one of them uses weak_from_this.
  std::shared_ptr<Bus> bus(new Bus(std::move(connection)));
  try {
    bus->Watch();
    bus->connection_->enterEventLoopAsync();
  } catch (const sdbus::Error& e) {
    return {nullptr, Error::New("bluez: the system bus cannot be watched (" + DbusError(e).Text() + ")")};
  }
  // Must follow the start of the loop: the reply is handled on the loop thread, and without it
  // this call would never return.
  if (Error err = bus->Refresh()) return {nullptr, err};
  return {bus, Error()};
}

Bus::~Bus() {
  // The loop thread has ended before the handlers it calls go.
  connection_->leaveEventLoop();
  // Cleared by hand because objects_ is declared after matches_ and would otherwise be destroyed
  // first, while the handlers that use it were still registered.
  matches_.clear();
}

// The handlers run on the loop thread and hold a bare this, which is sound only because the
// destructor stops the loop first. A message that does not have the expected types is dropped and
// leaves the cache as it was.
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
        // Takes the interface names along with the path, since an object can lose some of its
        // interfaces and keep the others.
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
        // An empty new owner means the name was given up, so all cached objects are void. A filled
        // one means bluetoothd is there again and its objects have to be read anew.
        if (new_owner.empty()) {
          objects_.Clear();
        } else {
          // Not on this thread: a call from here would hold up the signals it waits behind.
          Workers::Get().Post([weak = weak_from_this()] {
            // The weak pointer lets the bus close while this work is still queued; once locked, it
            // keeps the bus alive until Refresh is done.
            if (auto bus = weak.lock()) bus->Refresh();
          });
        }
      }));
}

Error Bus::Refresh() {
  try {
    Call(names::kRootPath, names::kObjectManager, "GetManagedObjects", CurrentTimeouts().call, {},
         [this](sdbus::MethodReply& reply) {
           // Read in full before the cache is touched: if the reply cannot be taken apart, Call
           // throws here and the old contents stay.
           ManagedObjects objects;
           reply >> objects;
           // In order with the signals, which are handled on this thread too.
           objects_.Replace(objects);
         });
  } catch (const sdbus::Error& e) {
    if (e.getName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        e.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner")
      return Error::New("bluez: bluetoothd is not running (" + DbusError(e).Text() + ")");
    if (e.getName() == "org.freedesktop.DBus.Error.AccessDenied")
      return Error::New("bluez: this user may not talk to bluetoothd on the system bus (" + DbusError(e).Text() + ")");
    return Error::New("bluez: bluetoothd's objects cannot be read (" + DbusError(e).Text() + ")");
  }
  return Error();
}

void Bus::Call(const std::string& path, const char* interface, const char* method, std::chrono::milliseconds timeout,
               const std::function<void(sdbus::MethodCall&)>& write,
               const std::function<void(sdbus::MethodReply&)>& read) {
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<sdbus::Error> error;
  };
  // Shared with the handler, because the caller can wake and return while the bus thread is still
  // letting go of the mutex in it.
  auto answer = std::make_shared<Answer>();
  auto proxy = Proxy(path);  // lives until the answer is in
  auto call = proxy->createMethodCall(interface, method);
  if (write) write(call);
  // The handle of the pending call is not kept: letting it go cancels
  // nothing, and the call's data then goes on the bus thread, which is done
  // with it there.
  (void)proxy->callMethod(
      call,
      [answer, read](sdbus::MethodReply& reply, const sdbus::Error* error) {
        std::optional<sdbus::Error> failure;
        if (error) {
          failure = *error;
        } else if (read) {
          try {
            // Runs before done is set, so it may write to the caller's locals by reference, as
            // DeviceFlag does. An sdbus::Error is caught and thrown again on the caller's thread,
            // not in the event loop.
            read(reply);
          } catch (const sdbus::Error& e) {
            failure = e;
          }
        }
        std::lock_guard lock(answer->mu);
        answer->error = std::move(failure);
        answer->done = true;
        answer->cv.notify_all();
      },
      std::chrono::duration_cast<std::chrono::microseconds>(timeout));
  std::unique_lock lock(answer->mu);
  // Has no limit of its own; the timeout given to callMethod ends the wait by calling the handler
  // with an error. The predicate also covers an answer that came before the wait began.
  answer->cv.wait(lock, [&] { return answer->done; });
  if (answer->error) throw *answer->error;
}

bool Bus::DeviceFlag(const std::string& device, const char* name) {
  bool flag = false;
  Call(device, names::kProperties, "Get", CurrentTimeouts().call,
       [name](sdbus::MethodCall& call) { call << std::string(names::kDevice) << std::string(name); },
       [&flag](sdbus::MethodReply& reply) {
         sdbus::Variant value;
         reply >> value;
         // A value that is not a boolean throws here, and the caller gets that error out of Call.
         flag = value.get<bool>();
       });
  return flag;
}

std::unique_ptr<sdbus::IProxy> Bus::Proxy(const std::string& path) {
  return sdbus::createProxy(*connection_, names::kService, path);
}

}  // namespace velnor::bluez
