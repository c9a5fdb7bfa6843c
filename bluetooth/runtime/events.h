#pragma once

#include <functional>
#include <utility>

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

struct EventRegistrationToken {
  int64_t value = 0;
};

// A typed event handler: called with the sender and the event's arguments on
// a runtime thread. Its interface identifier is that of the parameterised
// handler for the sender and argument types; the runtime refuses another.
template <class Sender, class Args>
class TypedEventHandler final : public Object {
 public:
  using Body = std::function<void(const Ref<Sender>&, const Ref<Args>&)>;
  TypedEventHandler(Guid iid, Body body) : iid_(iid), body_(std::move(body)) {}
  const Guid& Iid() const { return iid_; }
  void Invoke(const Ref<Sender>& sender, const Ref<Args>& args) const { body_(sender, args); }

 private:
  const Guid iid_;
  const Body body_;
};

}  // namespace velnor::bluetooth::runtime
