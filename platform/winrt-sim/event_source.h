/*
 * Holds the handlers of one event and calls them in the order they were added, on the thread that
 * raises it. Add takes a handler only if its interface id equals the one computed from the sender
 * and argument signatures. The token it returns is what Remove looks for.
 */
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "bluetooth/runtime/events.h"
#include "bluetooth/runtime/interface_id.h"
#include "platform/winrt-sim/state.h"

namespace velnor::winrt_sim {

inline rt::Guid TypedHandlerIid(const char* sender, const char* args) {
  return rt::ParameterizedInterfaceId(rt::GuidFromText("9de1c534-6ae1-11e0-84e1-18a905bcc53f"), {sender, args});
}

// The handlers registered on one event of one object.
template <class Sender, class Args>
class EventSource {
 public:
  using Handler = rt::TypedEventHandler<Sender, Args>;

  EventSource(const char* sender_signature, const char* args_signature)
      : iid_(TypedHandlerIid(sender_signature, args_signature)) {}

  Result<rt::EventRegistrationToken> Add(rt::Ref<Handler> handler) {
    if (!handler) return {{}, State::Get().InvalidPointerError()};
    if (!(handler->Iid() == iid_)) return {{}, State::Get().NoInterfaceError()};
    std::lock_guard lock(mu_);
    // Tokens count up from 1 and are not reused after a Remove, so an old token cannot hit a newer
    // handler.
    const int64_t token = next_++;
    handlers_.emplace_back(token, std::move(handler));
    return {rt::EventRegistrationToken{token}, Error()};
  }

  // An unknown token is ignored, as the platform does.
  Error Remove(rt::EventRegistrationToken token) {
    std::lock_guard lock(mu_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == token.value) {
        handlers_.erase(it);
        break;
      }
    }
    return Error();
  }

  void Raise(const rt::Ref<Sender>& sender, const rt::Ref<Args>& args) {
    // Handlers are copied under the lock and called without it, so a handler may add or remove
    // handlers itself. One removed during a raise can still be called by that raise.
    std::vector<rt::Ref<Handler>> now;
    {
      std::lock_guard lock(mu_);
      for (auto& [token, h] : handlers_) now.push_back(h);
    }
    for (auto& h : now) h->Invoke(sender, args);
  }

  size_t Count() {
    std::lock_guard lock(mu_);
    return handlers_.size();
  }

 private:
  const rt::Guid iid_;
  std::mutex mu_;
  int64_t next_ = 1;
  std::vector<std::pair<int64_t, rt::Ref<Handler>>> handlers_;
};

}  // namespace velnor::winrt_sim
