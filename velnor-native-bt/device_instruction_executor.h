#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "velnor-core/clock.h"
#include "velnor-core/logger.h"
#include "velnor-native-bt/device_instruction_chain.h"
#include "velnor-native-bt/ordered_command_writer.h"
#include "velnor-native-bt/sync_instruction_options.h"

namespace velnor::bt {

// Plays the instruction chain of a device's current speed level: hands each
// command to the execute function (in order, on a writer thread, without
// waiting for it), sleeps through delays, starts again at each repeat, and
// changes over to a newly queued chain no sooner than the update limit allows,
// carrying the running position over where the transition option says so.
//
// All decisions are made under one lock; the playing task (at most one at a
// time) releases it while it sleeps. The executor plays chains that belong to
// its driver alone: it moves their positions.
//
// Destroying the executor finishes it, drops writes not yet begun and waits
// for a write in flight: no call of the execute function runs after the
// destructor returns, so the function may refer to its owner. A playing task
// still inside a delay ends on its own and logs nothing more; the clock must
// outlive it (the system clock does).
class DeviceInstructionExecutor {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultUpdateLimit{500};
  static constexpr Duration kSyncWakeupInterval{200};

  // update_limit_ms of 0 or less gives the default limit of 500 ms.
  DeviceInstructionExecutor(Logger& logger, int64_t update_limit_ms, SyncInstructionTransitionOption transition,
                            SyncInstructionWakeupOption wakeup, ExecuteFunction execute,
                            Clock& clock = SystemClock());
  ~DeviceInstructionExecutor();
  DeviceInstructionExecutor(const DeviceInstructionExecutor&) = delete;
  DeviceInstructionExecutor& operator=(const DeviceInstructionExecutor&) = delete;

  // Makes the chain current (starting to play) when nothing plays or the
  // current chain has ended, else makes it the one pending chain. False when
  // the chain is the current chain and has not ended; that also drops a
  // pending chain. A null chain drops the pending one.
  bool QueueInstruction(std::shared_ptr<DeviceInstructionChain> chain);
  // Plays the chain (a device's stop) whenever it is asked for: it becomes
  // current at once, from its start, even when it is the current chain or has
  // just played, without waiting for the update limit, and a delay under way
  // is cut short. The pending chain is dropped; chains queued afterwards keep
  // the usual rules. False only when the executor is finished or the chain is
  // null.
  bool QueueStop(std::shared_ptr<DeviceInstructionChain> chain);
  // Takes the pending chain once the update limit has passed since the last
  // change; the result of ChangeInstruction, false when nothing was taken.
  bool SyncInstructionUpdate();
  // Makes the chain (or none) current; true when the replaced chain was none
  // or had ended, false otherwise and when the chain is already current.
  bool ChangeInstruction(std::shared_ptr<DeviceInstructionChain> chain);
  // Starts the playing task unless one is active or the executor is finished.
  void Run();
  // Stops the executor for good: nothing pending, the current chain at its
  // end, and nothing played after the instruction under way.
  void Finish();

  std::shared_ptr<DeviceInstructionChain> CurrentInstruction() const;
  std::shared_ptr<DeviceInstructionChain> NextInstruction() const;
  Duration MinUpdateThreshold() const;
  Clock::time_point LastInstructionUpdate() const;
  Clock::time_point LastDirectInstructionTransition() const;
  bool Active() const;
  bool Finished() const;
  // Command writes handed over and not yet completed.
  size_t PendingWrites() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

// The executor as the driver makes it, on the system clock.
std::unique_ptr<DeviceInstructionExecutor> NewDeviceInstructionExecutor(Logger& logger, int64_t update_limit_ms,
                                                                         SyncInstructionTransitionOption transition,
                                                                         SyncInstructionWakeupOption wakeup,
                                                                         ExecuteFunction execute);

}  // namespace velnor::bt
