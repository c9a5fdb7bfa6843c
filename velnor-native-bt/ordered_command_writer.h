#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velnor::bt {

// Writes one command: the target characteristic key and the payload bytes.
using ExecuteFunction = std::function<void(const std::string& target, const std::vector<uint8_t>& payload)>;

// Hands commands to an ExecuteFunction on one thread of its own, first in,
// first out, so the caller never waits for a write, a device never receives a
// later command before an earlier one, and a hung write holds up only the
// writes behind it instead of piling up threads.
class OrderedCommandWriter {
 public:
  explicit OrderedCommandWriter(ExecuteFunction execute);
  ~OrderedCommandWriter();
  OrderedCommandWriter(const OrderedCommandWriter&) = delete;
  OrderedCommandWriter& operator=(const OrderedCommandWriter&) = delete;

  // Queues one write; false when closed or when the writer thread cannot
  // start, and the write is dropped.
  bool Push(std::string target, std::vector<uint8_t> payload);

  // Drops the writes not yet begun and waits for the one in flight, so that no
  // call of the function begins or runs after Close returns (when called from
  // within the function itself it cannot wait, and only stops further calls).
  void Close();

  // Writes queued or in flight.
  size_t Pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velnor::bt
