#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velnor-core/clock.h"

namespace velnor::bt {

// Writes one command: the target characteristic key and the payload bytes.
using ExecuteFunction = std::function<void(const std::string& target, const std::vector<uint8_t>& payload)>;

// Hands commands to an ExecuteFunction on one thread of its own, first in,
// first out, so the caller never waits for a write, a device never receives a
// later command before an earlier one, and a hung write holds up only the
// writes behind it instead of piling up threads.
//
// Each command carries the number of the chain it belongs to. While a write
// hangs, what waits behind it is kept small: once the write in flight has
// taken `stalled_after`, a command of a newer chain drops the queued commands
// of older chains (a new speed replaces the old one's backlog); and past the
// bound the oldest queued command goes (a repeating chain keeps only its
// latest commands). Order within a chain is kept. A writer that keeps up
// drops nothing: a chain's last command still goes out after the next chain
// has begun.
class OrderedCommandWriter {
 public:
  // More than any chain writes in one pass, so a burst is never cut.
  static constexpr size_t kDefaultMaxQueued = 16;
  static constexpr Clock::duration kDefaultStalledAfter = std::chrono::milliseconds(500);

  // The clock must outlive the writer (not its thread).
  explicit OrderedCommandWriter(ExecuteFunction execute, Clock& clock = SystemClock(),
                                Clock::duration stalled_after = kDefaultStalledAfter,
                                size_t max_queued = kDefaultMaxQueued);
  ~OrderedCommandWriter();
  OrderedCommandWriter(const OrderedCommandWriter&) = delete;
  OrderedCommandWriter& operator=(const OrderedCommandWriter&) = delete;

  // Queues one write of the given chain (numbers grow with each newer chain);
  // false when closed or when the writer thread cannot start, and the write
  // is dropped.
  bool Push(std::string target, std::vector<uint8_t> payload, uint64_t chain = 0);

  // Drops the writes not yet begun; no call of the function begins after
  // Close returns. A write in flight is not waited for: it completes on the
  // writer thread, which keeps the function (and what it holds) alive until
  // then and releases it afterwards.
  void Close();

  // Writes queued or in flight.
  size_t Pending() const;
  // Writes dropped from the queue unwritten (superseded or past the bound).
  uint64_t Dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velnor::bt
