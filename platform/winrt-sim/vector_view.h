/*
 * A read-only list that answers size and element queries from a fixed copy of its items. Each
 * query first passes through State under a member name built at run time, so faults can target one
 * particular list.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bluetooth/runtime/collections.h"
#include "platform/winrt-sim/state.h"

namespace velnor::winrt_sim {

template <class T>
class SimVectorView final : public rt::IVectorView<T> {
 public:
  // With member "X" the calls appear as "X.Size" and "X.GetAt"; the address narrows them to one
  // peripheral.
  SimVectorView(std::string member, std::vector<T> items, std::string address = "")
      : member_(std::move(member)), items_(std::move(items)), address_(std::move(address)) {}

  Result<uint32_t> get_Size() override {
    if (auto e = State::Get().EnterFailing(member_ + ".Size", address_)) return {0, e};
    return {static_cast<uint32_t>(items_.size()), Error()};
  }

  Result<T> GetAt(uint32_t index) override {
    if (auto e = State::Get().EnterFailing(member_ + ".GetAt", address_)) return {T{}, e};
    if (index >= items_.size()) return {T{}, Error::New("the index is out of range (0x8000000B)")};
    return {items_[index], Error()};
  }

 private:
  const std::string member_;
  const std::vector<T> items_;
  const std::string address_;
};

}  // namespace velnor::winrt_sim
