#include "velnor-native-bt/device_instruction_executor.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velnor::bt {

namespace {

using std::chrono::milliseconds;

// Bounds that keep time arithmetic far from overflow; both are longer than
// any device will ever be connected.
constexpr int64_t kMaxUpdateLimitMs = 1'000'000'000;        // about 11 days
constexpr int64_t kMaxDelayMs = 100'000'000'000;            // about 3 years
constexpr int64_t kMinDelayMs = -kMaxDelayMs;

}  // namespace

class DeviceInstructionExecutor::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(Logger& logger, int64_t update_limit_ms, SyncInstructionTransitionOption transition,
       SyncInstructionWakeupOption wakeup, ExecuteFunction execute, Clock& clock)
      : writer_(std::move(execute)),
        min_update_threshold_(update_limit_ms <= 0 ? kDefaultUpdateLimit
                                                   : milliseconds(std::min(update_limit_ms, kMaxUpdateLimitMs))),
        transition_(transition),
        wakeup_(wakeup),
        logger_(&logger),
        clock_(clock) {
    last_update_ = last_direct_ = clock_.Now();
  }

  bool QueueInstruction(std::shared_ptr<DeviceInstructionChain> chain) {
    std::lock_guard lock(mu_);
    return QueueLocked(std::move(chain));
  }

  bool QueueStop(std::shared_ptr<DeviceInstructionChain> chain) {
    std::lock_guard lock(mu_);
    if (finished_ || !chain) return false;
    next_.reset();
    const auto now = clock_.Now();
    last_update_ = last_direct_ = now;
    chain->Reset();
    current_ = std::move(chain);
    Log("Running Instruction Chain: " + current_->Label());
    if (active_ && sleeping_) {
      // The task is inside a delay: leave it behind (it ends when it wakes)
      // and play the stop on a task of its own now.
      ++epoch_;
      active_ = false;
      sleeping_ = false;
    }
    RunLocked();
    return true;
  }

  bool SyncInstructionUpdate() {
    std::lock_guard lock(mu_);
    return SyncUpdateLocked();
  }

  bool ChangeInstruction(std::shared_ptr<DeviceInstructionChain> chain) {
    std::lock_guard lock(mu_);
    return ChangeLocked(std::move(chain));
  }

  void Run() {
    std::lock_guard lock(mu_);
    RunLocked();
  }

  void Finish() {
    std::lock_guard lock(mu_);
    FinishLocked();
  }

  // Finishes for good and detaches from the owner: no more logging, no more
  // writes once the one in flight is done.
  void Shutdown() {
    {
      std::lock_guard lock(mu_);
      FinishLocked();
      logger_ = nullptr;
    }
    writer_.Close();
  }

  std::shared_ptr<DeviceInstructionChain> Current() const {
    std::lock_guard lock(mu_);
    return current_;
  }
  std::shared_ptr<DeviceInstructionChain> Pending() const {
    std::lock_guard lock(mu_);
    return next_;
  }
  Duration MinUpdateThreshold() const { return min_update_threshold_; }
  Clock::time_point LastUpdate() const {
    std::lock_guard lock(mu_);
    return last_update_;
  }
  Clock::time_point LastDirect() const {
    std::lock_guard lock(mu_);
    return last_direct_;
  }
  bool Active() const {
    std::lock_guard lock(mu_);
    return active_;
  }
  bool Finished() const {
    std::lock_guard lock(mu_);
    return finished_;
  }
  size_t PendingWrites() const { return writer_.Pending(); }

 private:
  void Log(const std::string& text) {
    if (logger_) logger_->LogString(text);
  }

  bool QueueLocked(std::shared_ptr<DeviceInstructionChain> chain) {
    if (!current_ || current_->CheckFinished()) {
      next_.reset();
      ChangeLocked(std::move(chain));
      RunLocked();
      return true;
    }
    if (chain == current_) {
      next_.reset();
      return false;
    }
    next_ = std::move(chain);
    if (!active_) RunLocked();
    return true;
  }

  bool SyncUpdateLocked() {
    if (!next_ || clock_.Now() - last_update_ < min_update_threshold_) return false;
    return ChangeLocked(std::exchange(next_, nullptr));
  }

  bool ChangeLocked(std::shared_ptr<DeviceInstructionChain> chain) {
    if (chain == current_) return false;
    const auto now = clock_.Now();
    last_update_ = now;
    std::shared_ptr<DeviceInstructionChain> replaced = std::move(current_);
    if (chain) {
      chain->Reset();
      if (KeepsPosition(*chain, replaced.get(), now)) {
        chain->SetNextIndex(replaced->PeekAtNextIndex());
      } else {
        last_direct_ = now;
      }
    }
    current_ = chain;
    if (chain) Log("Running Instruction Chain: " + chain->Label());
    return !replaced || replaced->CheckFinished();
  }

  bool KeepsPosition(const DeviceInstructionChain& chain, const DeviceInstructionChain* replaced,
                     Clock::time_point now) const {
    if (transition_ == SyncTransitionNever || !replaced || replaced->Count() != chain.Count()) return false;
    if (transition_ == SyncTransitionAlways) return true;
    // Auto (or unset): keep the rhythm at the half-way point, or when slowing
    // down shortly after a direct change.
    if (replaced->PeekAtNextIndex() == replaced->Count() / 2) return true;
    if (chain.Seq() < replaced->Seq()) {
      const auto since = now - last_direct_;
      if (since < milliseconds(1500)) return true;
      if (since < milliseconds(2000) && chain.Seq() < 4) return true;
    }
    return false;
  }

  void RunLocked() {
    if (active_ || finished_) return;
    active_ = true;
    try {
      std::thread(&Impl::Play, shared_from_this(), epoch_).detach();
    } catch (const std::system_error& e) {
      active_ = false;
      Log(std::string("Execution Failed. Playing task could not start: ") + e.what());
    }
  }

  void FinishLocked() {
    finished_ = true;
    QueueLocked(nullptr);
    if (current_) current_->Finish();
  }

  void Play(uint64_t epoch) {
    std::unique_lock lock(mu_);
    if (epoch != epoch_) return;  // left behind by a stop before it began
    PlayLocked(lock);
    if (epoch == epoch_) active_ = false;
  }

  // Whether this task still plays: a stop may have taken over while it slept.
  bool Playing(uint64_t epoch) const { return epoch == epoch_; }

  void PlayLocked(std::unique_lock<std::mutex>& lock) {
    if (!current_) return;
    const uint64_t epoch = epoch_;
    SyncUpdateLocked();
    while (!finished_ && Playing(epoch)) {
      const DeviceInstruction* ins = current_ ? current_->Next() : nullptr;
      if (!ins) {
        if (!next_) return;
        ChangeLocked(std::exchange(next_, nullptr));
        continue;
      }
      switch (ins->Type) {
        case InstructionCommand:
          if (!HandOver(*ins)) {
            Log("Execution Failed. Instruction Not Executable");
            return;
          }
          break;
        case InstructionRepeat:
          current_->Reset();
          break;
        case InstructionDelay:
          Delay(lock, BoundedDelayAmount(*ins), epoch);
          break;
        default:
          Log("Execution Failed. Instruction Not Executable");
          return;
      }
    }
  }

  // Queues the command's write; false when its target is no text or its
  // payload no bytes (a configured value that no driver turned into bytes).
  bool HandOver(const DeviceInstruction& ins) {
    auto target = ins.Attributes.find("Target");
    auto payload = ins.Attributes.find("Payload");
    if (target == ins.Attributes.end() || !target->second.is_string() || payload == ins.Attributes.end() ||
        !payload->second.is_binary()) {
      return false;
    }
    const std::vector<uint8_t>& bytes = payload->second.get_binary();
    writer_.Push(target->second.get<std::string>(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
  }

  static int64_t BoundedDelayAmount(const DeviceInstruction& ins) {
    return std::clamp(DelayAmount(ins), kMinDelayMs, kMaxDelayMs);
  }

  void SleepFor(std::unique_lock<std::mutex>& lock, Clock::duration d, uint64_t epoch) {
    sleeping_ = true;
    lock.unlock();
    clock_.SleepFor(d);
    lock.lock();
    if (Playing(epoch)) sleeping_ = false;
  }

  // Sleeps through a delay, looking for a pending chain on the way when the
  // delay is long; a change that ends the replaced chain cuts the delay short.
  void Delay(std::unique_lock<std::mutex>& lock, int64_t amount_ms, uint64_t epoch) {
    if (SyncUpdateLocked()) return;
    const auto deadline = clock_.Now() + milliseconds(amount_ms);
    if (milliseconds(amount_ms) <= kSyncWakeupInterval) {
      const auto left = deadline - clock_.Now();
      if (left > Clock::duration::zero()) SleepFor(lock, left, epoch);
      if (!Playing(epoch)) return;
    } else {
      const Clock::duration later_step =
          wakeup_ == SyncWakeupFast ? Clock::duration(milliseconds(5)) : Clock::duration(kSyncWakeupInterval / 4);
      Clock::duration step = kSyncWakeupInterval;
      for (;;) {
        const auto left = deadline - clock_.Now();
        if (left < step) {
          if (left >= milliseconds(1)) SleepFor(lock, left, epoch);
          if (!Playing(epoch)) return;
          break;
        }
        SleepFor(lock, step, epoch);
        if (!Playing(epoch) || SyncUpdateLocked()) return;
        step = later_step;
      }
    }
    SyncUpdateLocked();
  }

  mutable std::mutex mu_;
  OrderedCommandWriter writer_;
  std::shared_ptr<DeviceInstructionChain> current_;
  std::shared_ptr<DeviceInstructionChain> next_;
  const Duration min_update_threshold_;
  Clock::time_point last_update_;
  const SyncInstructionTransitionOption transition_;
  const SyncInstructionWakeupOption wakeup_;
  Clock::time_point last_direct_;
  bool active_ = false;
  bool finished_ = false;
  // The playing task is inside a delay, with the lock released.
  bool sleeping_ = false;
  // Counts the tasks that stops left behind; only the task started at the
  // current count plays.
  uint64_t epoch_ = 0;
  Logger* logger_;
  Clock& clock_;
};

DeviceInstructionExecutor::DeviceInstructionExecutor(Logger& logger, int64_t update_limit_ms,
                                                     SyncInstructionTransitionOption transition,
                                                     SyncInstructionWakeupOption wakeup, ExecuteFunction execute,
                                                     Clock& clock)
    : impl_(std::make_shared<Impl>(logger, update_limit_ms, transition, wakeup, std::move(execute), clock)) {}

DeviceInstructionExecutor::~DeviceInstructionExecutor() { impl_->Shutdown(); }

bool DeviceInstructionExecutor::QueueInstruction(std::shared_ptr<DeviceInstructionChain> chain) {
  return impl_->QueueInstruction(std::move(chain));
}
bool DeviceInstructionExecutor::QueueStop(std::shared_ptr<DeviceInstructionChain> chain) {
  return impl_->QueueStop(std::move(chain));
}
bool DeviceInstructionExecutor::SyncInstructionUpdate() { return impl_->SyncInstructionUpdate(); }
bool DeviceInstructionExecutor::ChangeInstruction(std::shared_ptr<DeviceInstructionChain> chain) {
  return impl_->ChangeInstruction(std::move(chain));
}
void DeviceInstructionExecutor::Run() { impl_->Run(); }
void DeviceInstructionExecutor::Finish() { impl_->Finish(); }
std::shared_ptr<DeviceInstructionChain> DeviceInstructionExecutor::CurrentInstruction() const {
  return impl_->Current();
}
std::shared_ptr<DeviceInstructionChain> DeviceInstructionExecutor::NextInstruction() const {
  return impl_->Pending();
}
DeviceInstructionExecutor::Duration DeviceInstructionExecutor::MinUpdateThreshold() const {
  return impl_->MinUpdateThreshold();
}
Clock::time_point DeviceInstructionExecutor::LastInstructionUpdate() const { return impl_->LastUpdate(); }
Clock::time_point DeviceInstructionExecutor::LastDirectInstructionTransition() const { return impl_->LastDirect(); }
bool DeviceInstructionExecutor::Active() const { return impl_->Active(); }
bool DeviceInstructionExecutor::Finished() const { return impl_->Finished(); }
size_t DeviceInstructionExecutor::PendingWrites() const { return impl_->PendingWrites(); }

std::unique_ptr<DeviceInstructionExecutor> NewDeviceInstructionExecutor(Logger& logger, int64_t update_limit_ms,
                                                                         SyncInstructionTransitionOption transition,
                                                                         SyncInstructionWakeupOption wakeup,
                                                                         ExecuteFunction execute) {
  return std::make_unique<DeviceInstructionExecutor>(logger, update_limit_ms, transition, wakeup,
                                                     std::move(execute));
}

}  // namespace velnor::bt
