#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "velnor-core/testing/fake_clock.h"
#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/device_instruction_executor.h"

namespace velnor::bt {
namespace {

using std::chrono::milliseconds;
using ChainPtr = std::shared_ptr<DeviceInstructionChain>;
using V = std::vector<std::string>;

ChainPtr Chain(int seq, const char* instructions) {
  auto [chain, err] = NewDeviceInstructionChain(seq, "Speed" + std::to_string(seq), nlohmann::json::parse(instructions));
  EXPECT_FALSE(err) << err.Text();
  return chain;
}

// A stop is played whenever it is asked for and at once; the executor runs on
// a fake clock and records each write as "<virtual ms>:<first byte>".
class ExecutorStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec_ = std::make_unique<DeviceInstructionExecutor>(
        logger_, 500, SyncTransitionAuto, SyncWakeupSteady,
        [this](const std::string&, const std::vector<uint8_t>& payload) {
          std::lock_guard lock(mu_);
          writes_.push_back(std::to_string(Ms()) + ":" + std::to_string(payload.at(0)));
        },
        clock_);
  }
  void TearDown() override {
    exec_->Finish();
    // Every task, a left-behind one included, wakes and ends before the clock goes.
    for (int i = 0; i < 100 && (exec_->Active() || clock_.Sleepers() > 0); ++i) {
      clock_.Advance(std::chrono::seconds(10));
      Settle();
    }
    EXPECT_EQ(clock_.Sleepers(), 0u);
    exec_.reset();
  }

  int64_t Ms() { return std::chrono::duration_cast<milliseconds>(clock_.Now().time_since_epoch()).count(); }
  // Waits until the tasks sleep or have ended and every write is done.
  void Settle(size_t sleepers = 1) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!((!exec_->Active() || clock_.Sleepers() >= sleepers) && exec_->PendingWrites() == 0)) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "executor never settled";
      std::this_thread::yield();
    }
  }
  void RunTo(int64_t ms) {
    Settle();
    clock_.AdvanceInSteps(Clock::time_point{} + milliseconds(ms), [this] { Settle(); });
  }
  // Waits in real time for the writes of tasks that the clock does not hold.
  void WaitForWrites(size_t n) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Writes().size() < n && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  }
  V Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

  testing::FakeClock clock_;
  testing::RecordingLogger logger_;
  std::mutex mu_;
  V writes_;
  std::unique_ptr<DeviceInstructionExecutor> exec_;
  ChainPtr stop_ = Chain(0, R"([{"command":[0]}])");
  ChainPtr moving_ = Chain(5, R"([{"command":[1]},{"delay":2000},{"command":[2]},{"delay":2000},{"repeat":true}])");
};

// Once the stop has played it is still played each time it is asked for,
// as when a stop's write failed and the device still runs.
TEST_F(ExecutorStopTest, RepeatedStopWritesEachTime) {
  EXPECT_TRUE(exec_->QueueStop(stop_));
  RunTo(100);
  EXPECT_TRUE(exec_->QueueStop(stop_));
  RunTo(200);
  EXPECT_TRUE(exec_->QueueStop(stop_));
  RunTo(300);
  EXPECT_EQ(Writes(), (V{"0:0", "100:0", "200:0"}));
  // The ordinary queue plays nothing for the finished current chain.
  exec_->QueueInstruction(stop_);
  RunTo(400);
  EXPECT_EQ(Writes().size(), 3u);
}

// A stop cuts a running delay short and does not wait for the update limit;
// the left-behind task writes nothing when it wakes.
TEST_F(ExecutorStopTest, StopTakesOverAtOnce) {
  struct Case {
    const char* what;
    int64_t stop_at;
    bool pending_before;
  };
  for (const Case& c : {Case{"inside a long delay", 700, false}, Case{"within the update limit", 50, false},
                        Case{"with a chain pending", 100, true}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    writes_.clear();
    clock_.AdvanceTo(Clock::time_point{} + std::chrono::hours(1));
    const int64_t base = Ms();
    SetUp();
    exec_->QueueInstruction(moving_);
    RunTo(base + 10);
    if (c.pending_before) exec_->QueueInstruction(Chain(7, R"([{"command":[7]},{"delay":300}])"));
    RunTo(base + c.stop_at);
    EXPECT_TRUE(exec_->QueueStop(stop_));
    WaitForWrites(2);
    EXPECT_EQ(exec_->CurrentInstruction(), stop_);
    EXPECT_EQ(exec_->NextInstruction(), nullptr);
    RunTo(base + 5000);
    EXPECT_EQ(Writes(), (V{std::to_string(base) + ":1", std::to_string(base + c.stop_at) + ":0"}));
  }
}

// After a stop the ordinary rules hold again: the stop has ended, so a new
// chain starts at once, and a later one is taken by the update limit and
// plays when the running delay ends.
TEST_F(ExecutorStopTest, ChainsAfterAStopKeepTheUsualRules) {
  exec_->QueueStop(stop_);
  RunTo(100);
  EXPECT_TRUE(exec_->QueueInstruction(moving_));
  RunTo(200);
  auto faster = Chain(6, R"([{"command":[6]},{"delay":100},{"repeat":true}])");
  exec_->QueueInstruction(faster);
  RunTo(2300);
  V writes = Writes();
  ASSERT_GE(writes.size(), 3u) << ::testing::PrintToString(writes);
  EXPECT_EQ(writes[0], "0:0");
  EXPECT_EQ(writes[1], "100:1");
  EXPECT_EQ(writes[2], "2100:6");
  EXPECT_EQ(exec_->CurrentInstruction(), faster);
}

TEST_F(ExecutorStopTest, FinishedExecutorRefusesAStop) {
  exec_->Finish();
  EXPECT_FALSE(exec_->QueueStop(stop_));
  EXPECT_FALSE(exec_->QueueStop(nullptr));
  RunTo(100);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
}  // namespace velnor::bt
