/*
 * Checks the queue's dropping, moving and closing, partly with a second thread as producer or
 * consumer. The threaded tests join that thread, so a call that blocked forever would show as a
 * hang.
 */
#include "velnor-native-video/drop_oldest_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace velnor::video {
namespace {

TEST(DropOldestQueue, FullQueueDropsTheOldestAndKeepsTheNewest) {
  DropOldestQueue<int> q(5);
  std::vector<bool> dropped;
  // The sixth Put finds five entries and drops the 1, which leaves 2 to 6.
  for (int i = 1; i <= 6; ++i) dropped.push_back(q.Put(i));
  EXPECT_EQ(dropped, (std::vector<bool>{false, false, false, false, false, true}));
  ASSERT_EQ(q.Size(), 5u);
  for (int want = 2; want <= 6; ++want) EXPECT_EQ(q.TryTake(), want);
  EXPECT_EQ(q.TryTake(), std::nullopt);
}

TEST(DropOldestQueue, MovesEntriesWithoutCopyingTheirBuffers) {
  DropOldestQueue<std::vector<uint8_t>> q(2);
  std::vector<uint8_t> pixels(1280 * 720 * 4, 7);
  const uint8_t* where = pixels.data();
  q.Put(std::move(pixels));
  auto out = q.Take();
  ASSERT_TRUE(out);
  // The same address after Put and Take shows that the pixel buffer itself was handed through.
  EXPECT_EQ(out->data(), where);
  // Move-only entries work too.
  DropOldestQueue<std::unique_ptr<int>> owners(1);
  owners.Put(std::make_unique<int>(1));
  owners.Put(std::make_unique<int>(2));
  // With room for one, the second Put dropped the first pointer, so the 2 is left.
  EXPECT_EQ(**owners.Take(), 2);
}

TEST(DropOldestQueue, CloseWakesAWaitingConsumer) {
  DropOldestQueue<int> q(2);
  // Starts with a value, so an empty result can only come from Take.
  std::optional<int> got = 99;
  std::thread consumer([&] { got = q.Take(); });
  // Close may run before or after the consumer starts to wait; Take gives none either way, since
  // it checks closed_ first.
  q.Close();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(DropOldestQueue, ProducerNeverWaitsOnASlowConsumer) {
  DropOldestQueue<int> q(2);
  std::thread producer([&] {
    for (int i = 0; i < 10000; ++i) q.Put(i);
  });
  producer.join();  // would hang if Put blocked on a full queue
  // With room for two, only the last two of the values 0 to 9999 remain.
  EXPECT_EQ(q.TryTake(), 9998);
  EXPECT_EQ(q.TryTake(), 9999);
}

}  // namespace
}  // namespace velnor::video
