/*
 * Builds the D-Bus tree of GATT services and characteristics for one fake device and answers the
 * calls made on it. ExportGatt creates and registers the objects first, then announces them, and
 * at the end hands their ownership to the device. The method handlers run later, on calls from the
 * bus. They note the call through Record, may fail on demand through TakeFailure, and then check
 * and change the characteristic's state under mu_.
 */
#include <algorithm>

#include "platform/bluez/testing/fake_bluez.h"
#include "platform/bluez/testing/fake_bluez_objects.h"

// The GATT objects of a device, exported once it is first connected.
namespace velnor::bluez::testing {

using namespace fake;

// The device must stay at its address for as long as the exported objects live, because the
// handlers keep a raw pointer to it.
void FakeBluez::ExportGatt(Device& device) {
  // Services and characteristics draw from one counter, so no two paths share a number: a service
  // with two characteristics gets service000a, char000b and char000c, and the next service gets
  // service000d.
  int handle = 0x000a;
  std::vector<std::unique_ptr<Service>> services;
  for (const auto& spec : device.spec.services) {
    auto s = std::make_unique<Service>();
    s->path = device.path + "/service" + Hex4(handle++);
    s->uuid = spec.uuid;
    s->object = sdbus::createObject(*connection_, s->path);
    // The getters keep this raw pointer. It stays valid when the unique_ptr is moved into the
    // vector and later into the device, since only the pointer moves, not the Service.
    Service* sp = s.get();
    s->object->registerProperty("UUID").onInterface(kService).withGetter([sp] { return sp->uuid; });
    s->object->registerProperty("Device").onInterface(kService).withGetter([path = device.path] {
      return sdbus::ObjectPath(path);
    });
    s->object->registerProperty("Primary").onInterface(kService).withGetter([] { return true; });
    s->object->finishRegistration();
    for (const auto& cspec : spec.characteristics) {
      auto c = std::make_unique<Characteristic>();
      c->path = s->path + "/char" + Hex4(handle++);
      c->uuid = cspec.uuid;
      c->flags = cspec.flags;
      c->value = cspec.value;
      c->object = sdbus::createObject(*connection_, c->path);
      Characteristic* cp = c.get();
      Device* d = &device;
      auto& o = *c->object;
      o.registerProperty("UUID").onInterface(kCharacteristic).withGetter([cp] { return cp->uuid; });
      o.registerProperty("Service").onInterface(kCharacteristic).withGetter([path = s->path] {
        return sdbus::ObjectPath(path);
      });
      o.registerProperty("Flags").onInterface(kCharacteristic).withGetter([cp] { return cp->flags; });
      o.registerProperty("MTU").onInterface(kCharacteristic).withGetter([] { return uint16_t{185}; });
      // This getter takes mu_, as does the one for Notifying. Whatever makes sdbus read these
      // properties, such as emitting a change signal, has to happen with mu_ released, or the
      // thread would wait for itself.
      o.registerProperty("Value").onInterface(kCharacteristic).withGetter([this, cp] {
        std::lock_guard lock(mu_);
        return cp->value;
      });
      o.registerProperty("Notifying").onInterface(kCharacteristic).withGetter([this, cp] {
        std::lock_guard lock(mu_);
        return cp->notifying;
      });
      o.registerMethod("ReadValue").onInterface(kCharacteristic).implementedAs([this, cp, d](const Options&) {
        // Recorded before any check, so refused and failed reads show up in the record too.
        Record("ReadValue " + cp->uuid);
        sdbus::Error injected("", "");
        if (TakeFailure("ReadValue", injected)) throw injected;
        std::vector<uint8_t> value;
        {
          std::lock_guard lock(mu_);
          if (!d->connected) throw NotConnected();
          if (!Has(cp->flags, "read")) throw sdbus::Error("org.bluez.Error.NotPermitted", "Read not permitted");
          value = cp->value;
        }
        cp->object->emitPropertiesChangedSignal(kCharacteristic, {"Value"});  // as bluetoothd does after a read
        return value;
      });
      o.registerMethod("WriteValue")
          .onInterface(kCharacteristic)
          .implementedAs([this, cp, d](sdbus::Result<>&& result, std::vector<uint8_t> bytes, Options options) {
            // Without a type option the flags decide: a characteristic with only
            // "write-without-response" gets "command", one with both flags gets "request". A
            // string option overrides this, and the flag check below then follows the option.
            std::string type = Has(cp->flags, "write") ? "request" : "command";
            if (options.count("type") && options["type"].containsValueOfType<std::string>())
              type = options["type"].get<std::string>();
            Record("WriteValue " + cp->uuid + " " + type);
            sdbus::Error injected("", "");
            if (TakeFailure("WriteValue", injected)) return result.returnError(injected);
            std::unique_lock lock(mu_);
            if (!d->connected) return result.returnError(NotConnected());
            if (!Has(cp->flags, type == "request" ? "write" : "write-without-response"))
              return result.returnError(sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted"));
            // Only a write that passed the checks is held. Its pending result moves to held_ and
            // no reply goes out here; neither the value nor writes_ changes.
            if (hold_writes_) {
              held_.emplace_back(d->spec.address, std::move(result));
              changed_.notify_all();
              return;
            }
            // Copied here because the next line moves the bytes away.
            cp->value = bytes;
            writes_.push_back({d->spec.address, cp->uuid, std::move(bytes), type});
            // The write is stored before the reply, so a caller that has its answer can already
            // find the write in writes_.
            lock.unlock();
            result.returnResults();
          });
      o.registerMethod("StartNotify").onInterface(kCharacteristic).implementedAs([this, cp, d] {
        Record("StartNotify " + cp->uuid);
        sdbus::Error injected("", "");
        if (TakeFailure("StartNotify", injected)) throw injected;
        {
          std::lock_guard lock(mu_);
          if (!d->connected) throw NotConnected();
          // Either flag is enough; notifications and indications share the one notifying state.
          if (!Has(cp->flags, "notify") && !Has(cp->flags, "indicate"))
            throw sdbus::Error("org.bluez.Error.NotSupported", "Operation is not supported");
          cp->notifying = true;
        }
        cp->object->emitPropertiesChangedSignal(kCharacteristic, {"Notifying"});
      });
      o.registerMethod("StopNotify").onInterface(kCharacteristic).implementedAs([this, cp] {
        Record("StopNotify " + cp->uuid);
        {
          std::lock_guard lock(mu_);
          cp->notifying = false;
        }
        cp->object->emitPropertiesChangedSignal(kCharacteristic, {"Notifying"});
      });
      o.finishRegistration();
      s->characteristics.push_back(std::move(c));
    }
    services.push_back(std::move(s));
  }
  // Announced only once the whole tree is registered, each service before its characteristics. The
  // signal carries property values, whose getters take mu_, so the lock is taken only afterwards.
  for (auto& s : services) {
    s->object->emitInterfacesAddedSignal();
    for (auto& c : s->characteristics) c->object->emitInterfacesAddedSignal();
  }
  std::lock_guard lock(mu_);
  device.services = std::move(services);
}

}  // namespace velnor::bluez::testing
