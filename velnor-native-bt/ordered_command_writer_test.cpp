#include "velnor-native-bt/ordered_command_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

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
  OrderedCommandWriter writer([&](const std::string& target, const std::vector<uint8_t>& payload) {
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
  });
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

TEST(OrderedCommandWriter, CloseDropsQueuedWritesAndWaitsForTheOneInFlight) {
  Gate gate;
  std::atomic<int> calls{0};
  std::atomic<bool> first_done{false};
  std::promise<void> first_started;
  auto writer = std::make_unique<OrderedCommandWriter>([&](const std::string&, const std::vector<uint8_t>&) {
    if (++calls == 1) {
      first_started.set_value();
      gate.Wait();
      first_done = true;
    }
  });
  writer->Push("default", {1});
  first_started.get_future().wait();
  writer->Push("default", {2});
  writer->Push("default", {3});
  auto closed = std::async(std::launch::async, [&] {
    writer->Close();
    return first_done.load();  // Close returned only after the write in flight
  });
  ASSERT_TRUE(WaitFor([&] { return writer->Pending() == 1; }));  // queued writes dropped
  gate.Open();
  EXPECT_TRUE(closed.get());
  EXPECT_FALSE(writer->Push("default", {4}));
  writer.reset();
  EXPECT_EQ(calls, 1);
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
