#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "bluetooth/runtime/events.h"

namespace velnor::bluez {

namespace rt = bluetooth::runtime;

// The handlers registered on one event of an object.
template <class Sender, class Args>
class Handlers {
 public:
  using Handler = rt::TypedEventHandler<Sender, Args>;

  rt::EventRegistrationToken Add(rt::Ref<Handler> handler) {
    std::lock_guard lock(mu_);
    const rt::EventRegistrationToken token{next_++};
    handlers_[token.value] = std::move(handler);
    return token;
  }
  void Remove(rt::EventRegistrationToken token) {
    std::lock_guard lock(mu_);
    handlers_.erase(token.value);
  }
  bool Empty() {
    std::lock_guard lock(mu_);
    return handlers_.empty();
  }
  // Calls each handler on this thread; none is called under the lock.
  void Raise(const rt::Ref<Sender>& sender, const rt::Ref<Args>& args) {
    std::vector<rt::Ref<Handler>> current;
    {
      std::lock_guard lock(mu_);
      for (auto& [token, handler] : handlers_) current.push_back(handler);
    }
    for (auto& handler : current) handler->Invoke(sender, args);
  }

 private:
  std::mutex mu_;
  int64_t next_ = 1;
  std::map<int64_t, rt::Ref<Handler>> handlers_;
};

}  // namespace velnor::bluez
