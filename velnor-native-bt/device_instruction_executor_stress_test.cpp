/*
 * Lets real threads loose on the executor under the real clock, checking that command writes do
 * not overlap and that nothing plays after Finish. Four threads queue random chains from one
 * shared set while delays of a few milliseconds keep the player busy, once for each of three
 * transition options. Writes are counted only after the playing task and the writer have come to
 * rest, since Finish lets the instruction under way end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "velnor-core/testing/recording_logger.h"
#include "velnor-native-bt/device_instruction_executor.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

// Several request threads queue chains on the real clock while the executor
// plays them; after Finish nothing plays any more. Run under ThreadSanitizer.
TEST(DeviceInstructionExecutorStress, QueueWhilePlayingThenFinish) {
  std::vector<std::shared_ptr<DeviceInstructionChain>> chains;
  for (int speed = 0; speed <= 10; ++speed) {
    // Speed 5 gives a first delay of 3 ms and a repeat; speed 4 gives 2 ms and no repeat, so
    // chains that end are mixed with endless ones.
    std::string list = R"([{"command":[)" + std::to_string(speed) + R"(]},{"delay":)" +
                       std::to_string(1 + speed % 3) + R"(},{"command":"x"},{"delay":2})";
    list += speed % 4 == 0 ? "]" : R"(,{"repeat":true}])";
    auto [chain, err] = NewDeviceInstructionChain(speed, "Speed" + std::to_string(speed), nlohmann::json::parse(list));
    ASSERT_FALSE(err) << err.Text();
    chains.push_back(chain);
  }

  velnor::testing::RecordingLogger logger;
  std::atomic<int> writes{0}, in_flight{0};
  std::atomic<bool> overlapped{false};
  for (auto transition : {SyncTransitionAuto, SyncTransitionAlways, SyncTransitionNever}) {
    auto exec = NewDeviceInstructionExecutor(logger, 1, transition, SyncWakeupFast,
                                             [&](const std::string&, const std::vector<uint8_t>&) {
                                               // A count above 1 means that two calls of the
                                               // function ran at the same time.
                                               if (++in_flight > 1) overlapped = true;
                                               ++writes;
                                               --in_flight;
                                             });
    std::atomic<bool> stop{false};
    std::vector<std::thread> requesters;
    for (int t = 0; t < 4; ++t) {
      requesters.emplace_back([&, t] {
        std::mt19937 rng(t);
        while (!stop) {
          exec->QueueInstruction(chains[rng() % chains.size()]);
          if (rng() % 8 == 0) exec->SyncInstructionUpdate();
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
      });
    }
    std::this_thread::sleep_for(300ms);
    exec->Finish();
    // The requesters go on for 20 ms after Finish, so queue calls also reach an executor that is
    // already finished.
    std::this_thread::sleep_for(20ms);
    stop = true;
    for (auto& r : requesters) r.join();

    auto give_up = std::chrono::steady_clock::now() + 5s;
    while ((exec->Active() || exec->PendingWrites() > 0) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(exec->Active());
    EXPECT_EQ(exec->PendingWrites(), 0u);
    // Taken only now because a write still under way would raise the count later and look like
    // play after Finish.
    int after_finish = writes;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(writes, after_finish) << "something played after Finish";
    EXPECT_GT(writes, 0);
    // A queued chain starts nothing any more.
    exec->QueueInstruction(chains[5]);
    exec->QueueInstruction(chains[6]);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(exec->Active());
    EXPECT_EQ(writes, after_finish);
  }
  EXPECT_FALSE(overlapped);
  // The chains are shared by the three executors here only one after another.
}

}  // namespace
}  // namespace velnor::bt
