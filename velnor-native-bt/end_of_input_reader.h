#pragma once

#include <functional>
#include <utility>

#include "nativemessaging/stream.h"

namespace velnor::bt {

// Passes reads through and calls `ended` once, on the reading task, when the
// input reaches its end or fails: the browser has closed the host's input.
class EndOfInputReader : public nativemessaging::Reader {
 public:
  EndOfInputReader(nativemessaging::Reader& inner, std::function<void()> ended)
      : inner_(inner), ended_(std::move(ended)) {}

  Result<size_t> Read(uint8_t* buf, size_t n) override {
    auto result = inner_.Read(buf, n);
    if (result.second && ended_) std::exchange(ended_, nullptr)();
    return result;
  }

 private:
  nativemessaging::Reader& inner_;
  std::function<void()> ended_;
};

}  // namespace velnor::bt
