/*
 * Checks the executor's timing, its choice of chains and its handling of slow writes on a fake
 * clock, so that each expected time is exact. A test queues chains, moves virtual time with RunTo
 * and compares the recorded writes, sleeps and log lines. The playing task and the writer still
 * run on real threads, so Settle has to wait for them before the clock moves or a result is read.
 * The carry-over cases change chains directly, without playing them, and look only at positions
 * and times.
 */
#include "velnor-native-bt/device_instruction_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "velnor-core/testing/fake_clock.h"
#include "velnor-core/testing/recording_logger.h"

namespace velnor::bt {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::FakeClock;
using ChainPtr = std::shared_ptr<DeviceInstructionChain>;

Clock::time_point At(int64_t ms) { return Clock::time_point{} + milliseconds(ms); }
int64_t Ms(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count(); }

ChainPtr Chain(int seq, const char* instructions) {
  auto [chain, err] = NewDeviceInstructionChain(seq, "Speed" + std::to_string(seq), json::parse(instructions));
  // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns a
  // value; a list that fails to parse is reported and the chain is still returned.
  EXPECT_FALSE(err) << err.Text();
  return chain;
}

// command, delay, command, delay, repeat: commands write {a} and {b}.
ChainPtr FiveStep(int seq, int a, int b, int delay_ms) {
  // The positions are 0 for command a, 1 for a delay, 2 for command b, 3 for a delay and 4 for the
  // repeat. A chain's position names the next instruction, so it is 2 during the first delay and 4
  // during the second.
  std::string d = std::to_string(delay_ms);
  return Chain(seq, ("[{\"command\":[" + std::to_string(a) + "]},{\"delay\":" + d + "},{\"command\":[" +
                     std::to_string(b) + "]},{\"delay\":" + d + "},{\"repeat\":true}]")
                        .c_str());
}

// Runs an executor on a fake clock that starts at 0 ms and records every
// write as "<virtual ms>:<first payload byte>".
class ExecutorTest : public ::testing::Test {
 protected:
  void Make(int64_t limit_ms = 0, SyncInstructionTransitionOption transition = SyncTransitionAuto,
            SyncInstructionWakeupOption wakeup = SyncWakeupSteady) {
    exec_ = std::make_unique<DeviceInstructionExecutor>(
        logger_, limit_ms, transition, wakeup,
        [this](const std::string& target, const std::vector<uint8_t>& payload) {
          // Called before the lock is taken, so a hook that blocks does not also block Writes().
          // The time is read after the hook returns, which stamps a held write with the time of
          // its release.
          if (before_write_) before_write_(payload);
          std::lock_guard lock(mu_);
          std::string w = std::to_string(Ms(clock_.Now())) + ":" + (payload.empty() ? "-" : std::to_string(payload[0]));
          // Only a target other than the default one is shown, as in "0:7@startStop".
          if (target != "default") w += "@" + target;
          writes_.push_back(w);
        },
        clock_);
  }

  // Some tests call this themselves to end a case early; the fixture's own call then finds no
  // executor and returns.
  void TearDown() override {
    if (!exec_) return;
    exec_->Finish();
    // Let a task still inside a delay reach its deadline before the clock goes.
    for (int i = 0; i < 1000 && exec_->Active(); ++i) RunFor(1000);
    ASSERT_FALSE(exec_->Active());
    // A write still in flight would record into this fixture.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (exec_->PendingWrites() > 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(exec_->PendingWrites(), 0u);
    exec_.reset();
  }

  // Waits until the playing task sleeps or has ended and every write is done.
  void Settle() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A task counts as settled when it sleeps on the fake clock, since nothing more can happen
    // until the clock moves. The sleeper count must be exactly 1, so a second task would show up
    // as a timeout. The limit of 5 s is real time; reaching it fails the test but leaves only this
    // function.
    while (!((!exec_->Active() || clock_.Sleepers() == 1) && (writes_may_hang_ || exec_->PendingWrites() == 0))) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "executor never settled";
      std::this_thread::yield();
    }
  }

  void RunTo(int64_t ms) {
    // A task that has just been started must reach its sleep first; otherwise the clock would move
    // on before the delay began and the later times would shift.
    Settle();
    clock_.AdvanceInSteps(At(ms), [this] { Settle(); });
  }
  void RunFor(int64_t ms) { RunTo(Ms(clock_.Now()) + ms); }

  std::vector<std::string> Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }
  std::vector<int64_t> SleepsMs() {
    std::vector<int64_t> out;
    for (auto d : clock_.SleepHistory()) out.push_back(std::chrono::duration_cast<milliseconds>(d).count());
    return out;
  }
  // Counts exact matches, so a result of 0 for a chain's "Running" line shows that the chain was
  // not started.
  int LinesOf(const std::string& text) {
    int n = 0;
    for (const auto& l : logger_.Lines()) n += l == text;
    return n;
  }

  FakeClock clock_;
  velnor::testing::RecordingLogger logger_;
  // Runs before each write is recorded, on the writer's thread.
  std::function<void(const std::vector<uint8_t>&)> before_write_;
  bool writes_may_hang_ = false;  // Settle waits for the playing task only
  std::mutex mu_;
  std::vector<std::string> writes_;
  // Declared last and so destroyed first, while the clock, logger, mutex and list that it uses
  // still exist.
  std::unique_ptr<DeviceInstructionExecutor> exec_;
};

using V = std::vector<std::string>;

TEST_F(ExecutorTest, FirstQueuePlaysAtOnceAndRepeats) {
  Make();
  EXPECT_EQ(exec_->MinUpdateThreshold(), milliseconds(500));
  auto speed3 = FiveStep(3, 1, 2, 100);
  EXPECT_TRUE(exec_->QueueInstruction(speed3));
  EXPECT_TRUE(logger_.HasLine("Running Instruction Chain: Speed3"));
  EXPECT_EQ(exec_->CurrentInstruction(), speed3);
  // The delay from 100 ends at 200, where the repeat leads straight back to position 0, so command
  // 1 is written again at 200 with no extra wait.
  RunTo(450);
  EXPECT_EQ(Writes(), (V{"0:1", "100:2", "200:1", "300:2", "400:1"}));
  EXPECT_TRUE(exec_->Active());
}

TEST_F(ExecutorTest, QueueingThePlayingChainDropsThePendingOne) {
  Make();
  auto a = FiveStep(5, 1, 2, 100), b = FiveStep(3, 11, 12, 100);
  exec_->QueueInstruction(a);
  EXPECT_TRUE(exec_->QueueInstruction(b));
  EXPECT_EQ(exec_->NextInstruction(), b);
  EXPECT_FALSE(exec_->QueueInstruction(a));  // speed 5, 3, then 5 again
  EXPECT_EQ(exec_->NextInstruction(), nullptr);
  // Runs well past the 500 ms limit, at which the dropped chain would have been taken had it still
  // been pending.
  RunTo(1000);
  EXPECT_EQ(exec_->CurrentInstruction(), a);
  for (const auto& w : Writes()) EXPECT_TRUE(w.ends_with(":1") || w.ends_with(":2")) << w;
  EXPECT_EQ(LinesOf("Running Instruction Chain: Speed3"), 0);
}

// Each request replaces the one pending before it, so of speeds 2, 3 and 4 only speed 4 is left
// when the limit has passed.
TEST_F(ExecutorTest, OnlyTheLatestRequestIsPending) {
  Make();
  auto a = FiveStep(1, 1, 2, 100);
  exec_->QueueInstruction(a);
  RunTo(10);
  exec_->QueueInstruction(FiveStep(2, 21, 22, 100));
  RunTo(20);
  exec_->QueueInstruction(FiveStep(3, 31, 32, 100));
  RunTo(30);
  auto last = FiveStep(4, 41, 42, 100);
  exec_->QueueInstruction(last);
  RunTo(1000);
  EXPECT_EQ(exec_->CurrentInstruction(), last);
  EXPECT_EQ(LinesOf("Running Instruction Chain: Speed2"), 0);
  EXPECT_EQ(LinesOf("Running Instruction Chain: Speed3"), 0);
  // Taken at the first look after 500 ms: the delay 400-500 ends at 500.
  EXPECT_EQ(Ms(exec_->LastInstructionUpdate()), 500);
  for (const auto& w : Writes()) {
    EXPECT_FALSE(w.ends_with(":21") || w.ends_with(":31") || w.ends_with(":22") || w.ends_with(":32")) << w;
  }
}

TEST_F(ExecutorTest, FinishedSingleCommandQueuedAgainWritesNothing) {
  Make();
  auto once = Chain(0, R"([{"command":[7],"target":"startStop"}])");
  EXPECT_TRUE(exec_->QueueInstruction(once));
  RunTo(10);
  EXPECT_FALSE(exec_->Active());
  // The call returns true because the current chain has ended, yet that chain stays at its end: no
  // second "Running" line and no second write follow. Only QueueStop plays an ended current chain
  // again.
  EXPECT_TRUE(exec_->QueueInstruction(once));
  RunTo(20);
  EXPECT_EQ(Writes(), V{"0:7@startStop"});
  EXPECT_EQ(LinesOf("Running Instruction Chain: Speed0"), 1);
  EXPECT_FALSE(exec_->Active());
}

TEST_F(ExecutorTest, ChainQueuedDuringSingleCommandPlaysRightAfterIt) {
  Make();
  auto once = Chain(0, R"([{"command":[7]}])");
  auto next = FiveStep(1, 1, 2, 100);
  // The single command is current but not yet played when the next arrives.
  exec_->ChangeInstruction(once);
  // This call must not push out the command that has not been played: 7 is written first, and 1
  // follows at the same virtual time, because a chain that has ended does not hold the next one
  // back for the update limit.
  EXPECT_TRUE(exec_->QueueInstruction(next));
  RunTo(150);
  EXPECT_EQ(Writes(), (V{"0:7", "0:1", "100:2"}));
}

TEST_F(ExecutorTest, ChainQueuedBeforeTheEndIsTakenAtTheEndWithoutWaiting) {
  Make();
  exec_->QueueInstruction(Chain(0, R"([{"command":[7]},{"delay":50}])"));
  RunTo(10);
  exec_->QueueInstruction(FiveStep(1, 1, 2, 100));
  // The 50 ms delay is the chain's last instruction, so the new chain starts when it ends at 50,
  // long before the 500 ms limit, and its second command comes 100 ms later.
  RunTo(200);
  EXPECT_EQ(Writes(), (V{"0:7", "50:1", "150:2"}));
}

TEST_F(ExecutorTest, LongDelayLooksForPendingChainAndKeepsHalfWayPosition) {
  Make();
  exec_->QueueInstruction(FiveStep(3, 1, 2, 1000));
  RunTo(100);
  auto faster = FiveStep(6, 11, 12, 1000);
  exec_->QueueInstruction(faster);
  // The delay is interrupted for a look at 200 and then every 50 ms. The look at 450 is too early
  // for the limit, and the next one, at 500, takes the chain.
  RunTo(499);
  EXPECT_EQ(exec_->NextInstruction(), faster);
  RunTo(500);
  EXPECT_EQ(exec_->CurrentInstruction(), faster);
  EXPECT_EQ(exec_->NextInstruction(), nullptr);
  // The first delay is running, so the old chain's position is 2, the half-way index of five
  // instructions, and the new chain inherits it.
  EXPECT_EQ(faster->PeekAtNextIndex(), 2);
  RunTo(2500);
  // The running delay ends at 1000; the new chain goes on from position 2.
  EXPECT_EQ(Writes(), (V{"0:1", "1000:12", "2000:11"}));
  auto sleeps = SleepsMs();
  // The 1000 ms delay is one sleep of 200 and sixteen of 50, which makes 17; taking the new chain
  // at 500 does not change the steps. The check also keeps the indexing below within the list.
  ASSERT_GE(sleeps.size(), 17u);
  EXPECT_EQ(sleeps[0], 200);
  for (size_t i = 1; i < 17; ++i) EXPECT_EQ(sleeps[i], 50) << i;  // 250 ... 1000
}

TEST_F(ExecutorTest, ChangeAtLastPositionStartsTheNewChainAfterTheDelay) {
  Make();
  exec_->QueueInstruction(FiveStep(3, 1, 2, 300));
  RunTo(350);  // in the second delay (position 4)
  exec_->QueueInstruction(FiveStep(6, 11, 12, 300));
  // The second delay runs from 300 to 600 and its first look, at 500, takes the new chain.
  // Position 4 is not half-way, so the new chain starts at 0, but only once the running delay has
  // ended at 600.
  RunTo(950);
  EXPECT_EQ(Writes(), (V{"0:1", "300:2", "600:11", "900:12"}));
}

TEST_F(ExecutorTest, ChangeTakenDuringFinalDelayCutsItShort) {
  Make();
  exec_->QueueInstruction(Chain(0, R"([{"command":[1]},{"delay":300},{"command":[2]},{"delay":1000}])"));
  RunTo(100);
  exec_->QueueInstruction(Chain(1, R"([{"command":[11]}])"));
  // The looks at 200, 250 and 300 come before the limit. The final delay begins at 300, and its
  // first look, 200 ms later, falls exactly on 500.
  RunTo(1500);
  // Pending at 100; the look at 500 ends the chain, so the new one starts then.
  EXPECT_EQ(Writes(), (V{"0:1", "300:2", "500:11"}));
}

TEST_F(ExecutorTest, ChainQueuedDuringFinalDelayBecomesCurrentAndPlaysAfterIt) {
  Make();
  exec_->QueueInstruction(Chain(0, R"([{"command":[1]},{"delay":1000}])"));
  RunTo(100);
  auto next = Chain(1, R"([{"command":[11]}])");
  EXPECT_TRUE(exec_->QueueInstruction(next));  // the current chain has been played to its end
  EXPECT_EQ(exec_->CurrentInstruction(), next);
  // Unlike a chain taken from pending during the final delay, this one became current in the queue
  // call itself, and the delay runs its full length to 1000.
  RunTo(1500);
  EXPECT_EQ(Writes(), (V{"0:1", "1000:11"}));
}

struct WakeupCase {
  int64_t delay_ms;
  SyncInstructionWakeupOption wakeup;
  std::vector<int64_t> sleeps;
};

TEST_F(ExecutorTest, DelaySleepSteps) {
  // A delay sleeps up to 200 ms first, then in steps of 50 ms (steady or unset) or 5 ms (fast),
  // and the last step is whatever remains: 301 is 200 + 50 + 50 + 1, and 211 is 200 + 5 + 5 + 1. A
  // delay of zero or less does not sleep at all.
  for (const auto& c : {WakeupCase{200, SyncWakeupSteady, {200}}, WakeupCase{201, SyncWakeupSteady, {200, 1}},
                        WakeupCase{301, SyncWakeupSteady, {200, 50, 50, 1}},
                        WakeupCase{301, SyncWakeupUnset, {200, 50, 50, 1}},
                        WakeupCase{211, SyncWakeupFast, {200, 5, 5, 1}}, WakeupCase{-5, SyncWakeupSteady, {}},
                        WakeupCase{0, SyncWakeupSteady, {}}}) {
    Make(0, SyncTransitionAuto, c.wakeup);
    // The clock and its history are shared by all cases, so the sleeps of the case before must be
    // cleared.
    clock_.ClearSleepHistory();
    exec_->QueueInstruction(Chain(0, ("[{\"delay\":" + std::to_string(c.delay_ms) + "}]").c_str()));
    RunFor(1000);
    EXPECT_FALSE(exec_->Active());
    EXPECT_EQ(SleepsMs(), c.sleeps) << c.delay_ms << " wakeup " << c.wakeup;
    exec_.reset();
  }
}

struct LimitCase {
  int64_t limit_ms;
  SyncInstructionWakeupOption wakeup;
  int64_t taken_at_ms;
};

TEST_F(ExecutorTest, UpdateLimitDecidesWhenPendingChainIsTaken) {
  int64_t base = 0;
  // A pending chain is taken at the first look at or after the limit, not at the limit itself.
  // With a limit of 220, steady looks come at 200 and 250, so it is taken at 250; fast looks come
  // every 5 ms after 200 and hit 220. Limits of 0 and -3 fall back to 500.
  for (const auto& c : {LimitCase{250, SyncWakeupSteady, 250}, LimitCase{0, SyncWakeupSteady, 500},
                        LimitCase{-3, SyncWakeupSteady, 500}, LimitCase{220, SyncWakeupSteady, 250},
                        LimitCase{220, SyncWakeupFast, 220}}) {
    base += 10000;  // every case starts its own timeline
    clock_.AdvanceTo(At(base));
    Make(c.limit_ms, SyncTransitionAuto, c.wakeup);
    exec_->QueueInstruction(FiveStep(1, 1, 2, 1000));
    RunTo(base + 100);
    auto next = FiveStep(2, 11, 12, 1000);
    exec_->QueueInstruction(next);
    // One millisecond earlier the chain must still be pending, which pins the change to the exact
    // time.
    RunTo(base + c.taken_at_ms - 1);
    EXPECT_EQ(exec_->NextInstruction(), next) << c.limit_ms;
    RunTo(base + c.taken_at_ms);
    EXPECT_EQ(exec_->CurrentInstruction(), next) << c.limit_ms << " wakeup " << c.wakeup;
    // The task is still inside its 1000 ms delay; it has to end before Make replaces the executor
    // for the next case.
    TearDown();
  }
}

TEST_F(ExecutorTest, FinishMidDelayEndsAfterTheDelayAndStartsNothing) {
  Make();
  auto a = FiveStep(3, 1, 2, 1000);
  exec_->QueueInstruction(a);
  RunTo(300);
  exec_->QueueInstruction(FiveStep(4, 41, 42, 1000));
  // Finish does not cut the delay short: the task stays active until 1000 and then ends without
  // playing command 2 or the pending chain, which has been dropped.
  exec_->Finish();
  EXPECT_TRUE(exec_->Finished());
  EXPECT_EQ(exec_->NextInstruction(), nullptr);
  EXPECT_TRUE(a->CheckFinished());
  EXPECT_TRUE(exec_->Active());  // still inside its delay

  auto b = FiveStep(5, 51, 52, 1000);
  EXPECT_TRUE(exec_->QueueInstruction(b));  // may change the current chain
  EXPECT_EQ(exec_->CurrentInstruction(), b);
  RunTo(999);
  EXPECT_TRUE(exec_->Active());
  RunTo(1000);
  EXPECT_FALSE(exec_->Active());
  // By now the task has ended, so this checks that a queue call does not start a new one on a
  // finished executor.
  exec_->QueueInstruction(FiveStep(6, 61, 62, 1000));
  RunTo(5000);
  EXPECT_FALSE(exec_->Active());
  EXPECT_EQ(Writes(), V{"0:1"});
}

TEST_F(ExecutorTest, FinishWhenIdleLeavesNoCurrentChain) {
  Make();
  exec_->QueueInstruction(Chain(0, R"([{"command":[7]}])"));
  RunTo(10);
  exec_->Finish();
  EXPECT_EQ(exec_->CurrentInstruction(), nullptr);
  exec_->QueueInstruction(Chain(1, R"([{"command":[8]}])"));
  RunTo(100);
  EXPECT_EQ(Writes(), V{"0:7"});
}

TEST_F(ExecutorTest, CommandWithoutBytesIsNotExecutable) {
  Make();
  exec_->QueueInstruction(Chain(0, R"([{"command":[1]},{"command":[1000,0],"options":"preservetype"},{"command":[2]}])"));
  RunTo(10);
  EXPECT_FALSE(exec_->Active());
  // The command without bytes ends the play: command 2 behind it is not written, and the task
  // stops.
  EXPECT_EQ(Writes(), V{"0:1"});
  EXPECT_TRUE(logger_.HasLine("Execution Failed. Instruction Not Executable"));
}

TEST_F(ExecutorTest, RewrittenPayloadIsWritten) {
  Make();
  auto chain = Chain(0, R"([{"command":[1000,0],"options":"preservetype"}])");
  // The same command that is not executable in the test before is written once its Payload
  // attribute holds binary data, and the bytes come from that attribute.
  chain->MutableInstructionList()[0].Attributes["Payload"] = json::binary({9, 9});
  exec_->QueueInstruction(chain);
  RunTo(10);
  EXPECT_EQ(Writes(), V{"0:9"});
}

// Holds the first write with payload 1 until opened.
class HeldWrite {
 public:
  void Hold(const std::vector<uint8_t>& payload) {
    std::unique_lock lock(mu_);
    // Only one write is held: held_ stays true afterwards, so later writes pass, even those with
    // payload 1.
    if (payload.empty() || payload[0] != 1 || held_) return;
    held_ = true;
    cv_.notify_all();
    // Waiting releases the mutex, so Open can take it, and the condition lets a write through at
    // once if Open came first.
    cv_.wait(lock, [&] { return open_; });
  }
  bool WaitHeld() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, open_ = false;
};

TEST_F(ExecutorTest, HeldWriteKeepsTheQueueShortAndTheNextChainGoesFirst) {
  HeldWrite held;
  before_write_ = [&](const std::vector<uint8_t>& p) { held.Hold(p); };
  // Must be set before the first RunTo; otherwise Settle would wait for a write that cannot
  // complete until Open is called.
  writes_may_hang_ = true;
  Make();
  exec_->QueueInstruction(FiveStep(5, 1, 2, 100));  // a command every 100 ms
  ASSERT_TRUE(held.WaitHeld());
  // Commands fall due at 0, 100 and so on up to 2000: the first is held, and the other twenty
  // queue up behind it.
  RunTo(2000);
  // Twenty-one commands were handed over; behind the held one the queue kept
  // only the latest.
  EXPECT_EQ(exec_->PendingWrites(), 1 + OrderedCommandWriter::kDefaultMaxQueued);
  EXPECT_EQ(exec_->DroppedWrites(), 20 - OrderedCommandWriter::kDefaultMaxQueued);
  // A stop: its command replaces the whole backlog of the repeating chain.
  exec_->QueueInstruction(Chain(0, R"([{"command":[0]}])"));
  // The running delay ends at 2100, and the new chain is taken there. Two writes then remain, the
  // held one and command 0.
  RunTo(2100);
  EXPECT_EQ(exec_->CurrentInstruction()->Label(), "Speed0");
  EXPECT_EQ(exec_->PendingWrites(), 2u);
  held.Open();
  // Cleared before RunTo so that its first Settle waits for both writes while the clock still
  // stands at 2100; otherwise the clock could move on and the recorded times would vary.
  writes_may_hang_ = false;
  RunTo(2200);
  EXPECT_EQ(Writes(), (V{"2100:1", "2100:0"}));  // recorded when released
}

TEST_F(ExecutorTest, FinishAndDestructionDoNotWaitForAHeldWrite) {
  // What the execute function uses it holds a share of, as the driver's does.
  struct Shared {
    HeldWrite held;
    std::atomic<int> writes{0};
  };
  auto shared = std::make_shared<Shared>();
  std::atomic<int> writes_after_release{0};
  exec_ = std::make_unique<DeviceInstructionExecutor>(
      logger_, 0, SyncTransitionAuto, SyncWakeupSteady,
      [shared, &writes_after_release](const std::string&, const std::vector<uint8_t>& payload) {
        shared->held.Hold(payload);
        ++shared->writes;
        ++writes_after_release;
      },
      clock_);
  writes_may_hang_ = true;
  exec_->QueueInstruction(FiveStep(5, 1, 2, 100));
  ASSERT_TRUE(shared->held.WaitHeld());
  RunTo(300);  // more commands queue behind the held one
  // The commands of 0, 100, 200 and 300: one held and three queued.
  EXPECT_EQ(exec_->PendingWrites(), 4u);
  // Called on another thread so that a blocked Finish shows as a timeout instead of stopping the
  // test at this line.
  auto finished = std::async(std::launch::async, [&] { exec_->Finish(); });
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "Finish waited";
  finished.get();
  // The delay that began at 300 is still running, and the task must leave it before the executor
  // is destroyed.
  RunTo(400);  // the playing task ends after its delay
  ASSERT_FALSE(exec_->Active());
  auto destroyed = std::async(std::launch::async, [&] { exec_.reset(); });
  // Read before Open, because opening the write would also release a destructor that was waiting
  // for it and so hide the wait.
  const bool returned = destroyed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the destructor waited for the held write";
  shared->held.Open();
  destroyed.get();
  // The writer keeps the function until the held write is done, then lets go.
  std::weak_ptr<Shared> released = shared;
  // With the test's own share gone, the weak pointer expires only when the execute function has
  // been destroyed as well.
  shared.reset();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!released.expired() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // Once the function is gone it cannot run again, so the count checked next is final.
  EXPECT_TRUE(released.expired());
  // Only the held write ran; nothing queued behind it was written.
  EXPECT_EQ(writes_after_release, 1);
}

// The carry-over decision of ChangeInstruction, straight on the executor.
struct CarryCase {
  const char* name;
  SyncInstructionTransitionOption transition;
  // A position equal to the count stands for a chain that has ended.
  int replaced_count, replaced_pos, replaced_seq;
  int new_count, new_seq;
  int64_t since_direct_ms;  // since the last direct change
  bool kept;
  int expected_pos;
};

// Lets the test framework print a case by its name in its messages.
void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.name; }

class CarryOver : public ExecutorTest, public ::testing::WithParamInterface<CarryCase> {};

// count instructions: command, delay, command, delay, ..., repeat.
ChainPtr Shaped(int count, int seq) {
  // A count of 5 gives command, delay, command, delay, repeat. The commands are all alike because
  // these chains are not played; only their length, Seq and position matter.
  std::string list = "[";
  for (int i = 0; i < count - 1; ++i) list += i % 2 == 0 ? "{\"command\":[1]}," : "{\"delay\":100},";
  list += "{\"repeat\":true}]";
  return Chain(seq, list.c_str());
}

TEST_P(CarryOver, KeepsOrResetsPosition) {
  const auto& c = GetParam();
  Make(0, c.transition);
  auto replaced = Shaped(c.replaced_count, c.replaced_seq);
  exec_->ChangeInstruction(replaced);  // a direct change at 0
  // Set by hand: ChangeInstruction starts no playing task, so the position stays where it is put
  // until the next change.
  replaced->SetNextIndex(c.replaced_pos);
  if (c.replaced_pos == c.replaced_count) replaced->Finish();
  clock_.AdvanceTo(At(c.since_direct_ms));
  auto next = Shaped(c.new_count, c.new_seq);
  next->SetNextIndex(1);  // a stale position never survives
  exec_->ChangeInstruction(next);
  EXPECT_EQ(next->PeekAtNextIndex(), c.expected_pos);
  // A kept position leaves the time of the last direct change at 0, while a reset sets it to now.
  // The update time checked next moves in both cases.
  EXPECT_EQ(Ms(exec_->LastDirectInstructionTransition()), c.kept ? 0 : c.since_direct_ms);
  EXPECT_EQ(Ms(exec_->LastInstructionUpdate()), c.since_direct_ms);
}

// With equal counts, auto keeps the half-way position after any time. One position earlier it is
// kept only for a change to a lower Seq, less than 1500 ms after the last direct change, or less
// than 2000 ms when the new Seq is below 4. Both limits are exclusive: 1499 keeps and 1500 resets.
// Always keeps any position, though an ended chain gives 0, and never resets even half-way.
// Unequal counts reset under every option.
INSTANTIATE_TEST_SUITE_P(
    Table, CarryOver,
    ::testing::Values(
        // Five instructions under auto: half-way index 2.
        CarryCase{"Auto5HalfWayKept", SyncTransitionAuto, 5, 2, 3, 5, 6, 3000, true, 2},
        CarryCase{"Auto5SecondDelayReset", SyncTransitionAuto, 5, 4, 3, 5, 6, 3000, false, 0},
        CarryCase{"Unset5HalfWayKept", SyncTransitionUnset, 5, 2, 3, 5, 6, 3000, true, 2},
        // Seven instructions under auto: half-way index 3, change at position 2.
        CarryCase{"Auto7LowerWithin1500Kept", SyncTransitionAuto, 7, 2, 8, 7, 6, 1499, true, 2},
        CarryCase{"Auto7LowerAt1500Reset", SyncTransitionAuto, 7, 2, 8, 7, 6, 1500, false, 0},
        CarryCase{"Auto7LowerBelow4Within2000Kept", SyncTransitionAuto, 7, 2, 8, 7, 3, 1999, true, 2},
        CarryCase{"Auto7LowerBelow4At2000Reset", SyncTransitionAuto, 7, 2, 8, 7, 3, 2000, false, 0},
        CarryCase{"Auto7Lower4Within2000Reset", SyncTransitionAuto, 7, 2, 8, 7, 4, 1600, false, 0},
        CarryCase{"Auto7HigherReset", SyncTransitionAuto, 7, 2, 3, 7, 6, 100, false, 0},
        CarryCase{"Auto7HalfWayKept", SyncTransitionAuto, 7, 3, 3, 7, 6, 9000, true, 3},
        // Never and always, and unequal counts under every option.
        CarryCase{"NeverHalfWayReset", SyncTransitionNever, 5, 2, 8, 5, 3, 100, false, 0},
        CarryCase{"AlwaysKept", SyncTransitionAlways, 7, 4, 3, 7, 6, 9000, true, 4},
        CarryCase{"AlwaysFromEndGivesZero", SyncTransitionAlways, 5, 5, 3, 5, 6, 9000, true, 0},
        CarryCase{"AutoUnequalCounts", SyncTransitionAuto, 7, 2, 8, 5, 3, 100, false, 0},
        CarryCase{"AlwaysUnequalCounts", SyncTransitionAlways, 7, 2, 8, 5, 3, 100, false, 0},
        CarryCase{"NeverUnequalCounts", SyncTransitionNever, 7, 2, 8, 5, 3, 100, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExecutorTest, KeptPositionIsNotADirectChange) {
  Make();
  auto a = Shaped(7, 8), b = Shaped(7, 6), c = Shaped(7, 5);
  exec_->ChangeInstruction(a);  // direct at 0
  a->SetNextIndex(2);
  clock_.AdvanceTo(At(1000));
  exec_->ChangeInstruction(b);  // kept: lower within 1.5 s
  EXPECT_EQ(b->PeekAtNextIndex(), 2);
  EXPECT_EQ(Ms(exec_->LastDirectInstructionTransition()), 0);
  clock_.AdvanceTo(At(1600));
  // Had the kept change at 1000 restarted the window, only 600 ms would have passed and position 2
  // would be kept again. Repeated kept changes therefore cannot stretch the window.
  exec_->ChangeInstruction(c);  // 1.6 s since the direct change at 0, Seq 5: reset
  EXPECT_EQ(c->PeekAtNextIndex(), 0);
  EXPECT_EQ(Ms(exec_->LastDirectInstructionTransition()), 1600);
}

TEST_F(ExecutorTest, ChangeInstructionResults) {
  Make();
  auto a = Shaped(5, 1), b = Shaped(5, 2);
  EXPECT_TRUE(exec_->ChangeInstruction(a));   // replaced none
  EXPECT_FALSE(exec_->ChangeInstruction(a));  // already current
  // The result speaks of the replaced chain, not of success: this change is made although it
  // returns false, just like the call above that changed nothing.
  EXPECT_FALSE(exec_->ChangeInstruction(b));  // a had not ended
  b->Finish();
  // Null is accepted here and leaves no current chain; the result still tells that the replaced
  // one had ended.
  EXPECT_TRUE(exec_->ChangeInstruction(nullptr));  // b had ended
  EXPECT_EQ(exec_->CurrentInstruction(), nullptr);
}

}  // namespace
}  // namespace velnor::bt
