#include "velnor-native-bt/ordered_command_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "velnor-core/testing/fake_clock.h"

namespace velnor::bt {
namespace {

using namespace std::chrono_literals;

// A gate that holds a write until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool WaitFor(const std::function<bool()>& done) {
  auto give_up = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(OrderedCommandWriter, WritesInOrderOnOneThreadWhileOneHangs) {
  Gate gate;
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> in_flight{0}, most_in_flight{0};
  std::promise<void> first_started;
  OrderedCommandWriter writer(
      [&](const std::string& target, const std::vector<uint8_t>& payload) {
    int now = ++in_flight;
    most_in_flight = std::max(most_in_flight.load(), now);
    if (payload[0] == 0) {
      first_started.set_value();
      gate.Wait();
    }
    {
      std::lock_guard lock(mu);
      order.push_back(payload[0]);
      threads.insert(std::this_thread::get_id());
      EXPECT_EQ(target, "default");
    }
    --in_flight;
      },
      SystemClock(), OrderedCommandWriter::kDefaultStalledAfter, /*max_queued=*/64);
  EXPECT_TRUE(writer.Push("default", {0}));
  first_started.get_future().wait();
  for (uint8_t i = 1; i < 50; ++i) EXPECT_TRUE(writer.Push("default", {i}));
  EXPECT_EQ(writer.Pending(), 50u);  // the pusher never waited for the hung write
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return writer.Pending() == 0; }));
  std::lock_guard lock(mu);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(most_in_flight, 1);
}

TEST(OrderedCommandWriter, CloseDropsQueuedWritesWithoutWaitingForTheOneInFlight) {
  Gate gate;
  std::atomic<int> calls{0};
  std::promise<void> first_started;
  // The function owns a share of what it uses; the writer keeps the function
  // until the write in flight is done and releases it then.
  auto shared = std::make_shared<int>(0);
  std::weak_ptr<int> released = shared;
  auto writer = std::make_unique<OrderedCommandWriter>(
      [&, shared = std::move(shared)](const std::string&, const std::vector<uint8_t>&) {
        if (++calls == 1) {
          first_started.set_value();
          gate.Wait();
          ++*shared;
        }
      });
  writer->Push("default", {1});
  first_started.get_future().wait();
  writer->Push("default", {2});
  writer->Push("default", {3});
  auto closed = std::async(std::launch::async, [&] {
    writer->Close();
    writer.reset();
  });
  const bool returned = closed.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "Close waited for the held write";
  EXPECT_FALSE(released.expired());  // the held write still has its state
  gate.Open();
  closed.get();
  EXPECT_TRUE(WaitFor([&] { return released.expired(); }));
  EXPECT_EQ(calls, 1);  // the queued writes were dropped
}

// While one write hangs, pushes of numbered chains leave a short queue: a
// newer chain drops the older ones' commands, past the bound the oldest goes.
TEST(OrderedCommandWriter, HeldWriteLeavesOnlyTheNewestCommandsQueued) {
  struct Pushed {
    uint8_t id;
    uint64_t chain;
  };
  struct Case {
    const char* name;
    size_t max_queued;
    bool stalled;                // the held write has outlasted the stall time
    std::vector<Pushed> pushes;  // after the held write 0 of chain 1
    std::vector<int> written;    // after the held write
  };
  std::vector<Pushed> twenty;
  for (uint8_t i = 1; i <= 20; ++i) twenty.push_back({i, 1});
  const std::vector<Case> cases = {
      {"OneChainWithinTheBound", 4, true, {{1, 1}, {2, 1}, {3, 1}}, {1, 2, 3}},
      {"OneChainPastTheBoundKeepsTheLatest", 4, true, twenty, {17, 18, 19, 20}},
      {"NewerChainSupersedesQueued", 4, true, {{1, 1}, {2, 1}, {3, 2}, {4, 2}}, {3, 4}},
      {"NewestOfThreeChains", 8, true, {{1, 1}, {2, 2}, {3, 2}, {4, 3}}, {4}},
      {"OlderNumberDropsNothing", 4, true, {{1, 2}, {2, 1}}, {1, 2}},
      {"SupersedeThenBound", 2, true, {{1, 1}, {2, 2}, {3, 2}, {4, 2}}, {3, 4}},
      // A write that is merely under way holds nothing back for long.
      {"NotStalledSupersedesNothing", 4, false, {{1, 1}, {2, 1}, {3, 2}, {4, 2}}, {1, 2, 3, 4}},
      {"NotStalledStillBounded", 4, false, twenty, {17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::mutex mu;
    std::vector<int> written;
    std::promise<void> held;
    velnor::testing::FakeClock clock;
    OrderedCommandWriter writer(
        [&](const std::string&, const std::vector<uint8_t>& payload) {
          if (payload[0] == 0) {
            held.set_value();
            gate.Wait();
            return;
          }
          std::lock_guard lock(mu);
          written.push_back(payload[0]);
        },
        clock, 500ms, c.max_queued);
    ASSERT_TRUE(writer.Push("default", {0}, 1));
    held.get_future().wait();
    clock.Advance(c.stalled ? 500ms : 499ms);
    for (const Pushed& p : c.pushes) EXPECT_TRUE(writer.Push("default", {p.id}, p.chain));
    EXPECT_EQ(writer.Pending(), c.written.size() + 1);
    EXPECT_EQ(writer.Dropped(), c.pushes.size() - c.written.size());
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return writer.Pending() == 0; }));
    std::lock_guard lock(mu);
    EXPECT_EQ(written, c.written);
  }
}

TEST(OrderedCommandWriter, CloseFromWithinTheWriteDoesNotDeadlock) {
  std::promise<void> done;
  OrderedCommandWriter* self = nullptr;
  auto writer = std::make_unique<OrderedCommandWriter>([&](const std::string&, const std::vector<uint8_t>&) {
    self->Close();
    done.set_value();
  });
  self = writer.get();
  writer->Push("default", {1});
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  writer.reset();
}

}  // namespace
}  // namespace velnor::bt
