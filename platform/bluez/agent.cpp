#include "platform/bluez/agent.h"


#include "platform/bluez/bus.h"
#include "platform/bluez/control.h"
#include "platform/bluez/errors.h"
#include "platform/bluez/names.h"
#include "platform/bluez/pairing.h"
#include "platform/bluez/workers.h"

namespace velnor::bluez {

namespace {

const char* const kRejected = "org.bluez.Error.Rejected";

}  // namespace

Result<std::shared_ptr<Agent>> Agent::For(Bus& bus) {
  std::lock_guard lock(bus.agent_mu_);
  if (bus.agent_) return {bus.agent_, Error()};
  std::shared_ptr<Agent> agent(new Agent());
  Agent* self = agent.get();
  try {
    agent->object_ = sdbus::createObject(bus.Connection(), names::kAgentPath);
    auto& o = *agent->object_;
    o.registerMethod("Release").onInterface(names::kAgent).implementedAs([] {});
    o.registerMethod("Cancel").onInterface(names::kAgent).implementedAs([] {});
    o.registerMethod("RequestPinCode").onInterface(names::kAgent).implementedAs([](const sdbus::ObjectPath&) -> std::string {
      throw sdbus::Error(kRejected, "only pairings that need no PIN are accepted");
    });
    o.registerMethod("RequestPasskey").onInterface(names::kAgent).implementedAs([](const sdbus::ObjectPath&) -> uint32_t {
      throw sdbus::Error(kRejected, "only pairings that need no passkey are accepted");
    });
    o.registerMethod("DisplayPinCode")
        .onInterface(names::kAgent)
        .implementedAs([](const sdbus::ObjectPath&, const std::string&) {});
    o.registerMethod("DisplayPasskey")
        .onInterface(names::kAgent)
        .implementedAs([](const sdbus::ObjectPath&, uint32_t, uint16_t) {});
    o.registerMethod("RequestConfirmation")
        .onInterface(names::kAgent)
        .implementedAs([self](sdbus::Result<>&& result, sdbus::ObjectPath device, uint32_t) {
          self->Ask(std::move(result), device);
        });
    o.registerMethod("RequestAuthorization")
        .onInterface(names::kAgent)
        .implementedAs([self](sdbus::Result<>&& result, sdbus::ObjectPath device) {
          self->Ask(std::move(result), device);
        });
    o.registerMethod("AuthorizeService")
        .onInterface(names::kAgent)
        .implementedAs([self](const sdbus::ObjectPath& device, const std::string&) {
          if (!self->Waiting(device)) throw sdbus::Error(kRejected, "no pairing of ours is waiting on this device");
        });
    o.finishRegistration();
    bus.Call(names::kAgentManagerPath, names::kAgentManager, "RegisterAgent", CurrentTimeouts().call,
             [](sdbus::MethodCall& call) {
               call << sdbus::ObjectPath(names::kAgentPath) << std::string(names::kAgentCapability);
             });
  } catch (const sdbus::Error& e) {
    if (e.getName() != "org.bluez.Error.AlreadyExists") return {nullptr, DbusError(e)};
  }
  bus.agent_ = agent;
  return {agent, Error()};
}

Agent::~Agent() = default;

void Agent::Expect(const std::string& device, std::weak_ptr<CustomPairing> pairing) {
  std::lock_guard lock(mu_);
  waiting_[device] = std::move(pairing);
}

void Agent::Forget(const std::string& device) {
  std::lock_guard lock(mu_);
  waiting_.erase(device);
}

std::shared_ptr<CustomPairing> Agent::Waiting(const std::string& device) {
  std::lock_guard lock(mu_);
  auto it = waiting_.find(device);
  return it == waiting_.end() ? nullptr : it->second.lock();
}

void Agent::Ask(sdbus::Result<>&& result, const std::string& device) {
  auto pairing = Waiting(device);
  if (!pairing) {
    result.returnError(sdbus::Error(kRejected, "no pairing of ours is waiting on this device"));
    return;
  }
  // The handlers run off the bus thread; the answer goes from there.
  auto pending = std::make_shared<sdbus::Result<>>(std::move(result));
  Workers::Get().Post([pairing, pending] {
    if (pairing->Request()) {
      pending->returnResults();
    } else {
      pending->returnError(sdbus::Error(kRejected, "the pairing was not accepted"));
    }
  });
}

}  // namespace velnor::bluez
