#include "velnor-native-bt/seen_expiry.h"

#include <vector>

namespace velnor::bt {

struct SeenExpiry::State {
  using Queue = std::multimap<Clock::time_point, std::string>;
  struct Latest {
    Queue::iterator expiry;
    Clock::time_point first;  // deadline of the group's first sighting
  };

  State(TimerService& t, Clock& c, Expire e) : timers(t), clock(c), expire(std::move(e)) {}

  TimerService& timers;
  Clock& clock;
  Expire expire;

  std::mutex mu;
  Queue queue;
  std::unordered_map<std::string, Latest> latest;
  std::shared_ptr<OneShotTimer> timer;
  Clock::time_point armedFor{};
  bool closed = false;
  std::mutex fireMu;  // held while expiries run, so the destructor can wait for them

  void ArmLocked(const std::shared_ptr<State>& self) {
    if (queue.empty() || closed) return;
    const auto first = queue.begin()->first;
    if (timer && armedFor == first) return;
    if (timer) timer->Stop();
    armedFor = first;
    std::weak_ptr<State> weak = self;
    timer = timers.AfterFunc(first - clock.Now(), [weak] {
      if (auto s = weak.lock()) Fire(s);
    });
  }
};

SeenExpiry::SeenExpiry(TimerService& timers, Clock& clock, Expire expire)
    : state_(std::make_shared<State>(timers, clock, std::move(expire))) {}

SeenExpiry::~SeenExpiry() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    if (state_->timer) state_->timer->Stop();
  }
  std::lock_guard wait(state_->fireMu);
}

void SeenExpiry::Sighted(const std::string& address) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  const auto deadline = s.clock.Now() + Lifetime;
  auto latest = s.latest.find(address);
  if (latest != s.latest.end() && deadline - latest->second.first < Merge) {
    s.queue.erase(latest->second.expiry);
    latest->second.expiry = s.queue.emplace(deadline, address);
  } else {
    s.latest[address] = State::Latest{s.queue.emplace(deadline, address), deadline};
  }
  s.ArmLocked(state_);
}

size_t SeenExpiry::Pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size();
}

void SeenExpiry::Fire(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::lock_guard firing(s.fireMu);
  std::vector<std::string> due;
  {
    std::lock_guard lock(s.mu);
    if (s.closed) return;
    s.timer.reset();
    const auto now = s.clock.Now();
    while (!s.queue.empty() && s.queue.begin()->first <= now) {
      auto it = s.queue.begin();
      auto latest = s.latest.find(it->second);
      if (latest != s.latest.end() && latest->second.expiry == it) s.latest.erase(latest);
      due.push_back(std::move(it->second));
      s.queue.erase(it);
    }
    s.ArmLocked(state);
  }
  for (const auto& address : due) s.expire(address);
}

}  // namespace velnor::bt
