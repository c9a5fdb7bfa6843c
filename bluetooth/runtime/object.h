#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "velnor-core/error.h"

// The runtime surface the central is written against: the members of the
// platform's Bluetooth LE, device-pairing and stream classes that the central
// calls, and nothing more. A backend (the simulator today) implements it and
// is chosen at link time.
namespace velnor::bluetooth::runtime {

// A 128-bit interface or class identifier in the platform's field layout.
struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};

// Lower-case 8-4-4-4-12 text of a Guid, without braces.
std::string GuidText(const Guid& g);

// Every runtime object. Holding a Ref is holding one reference; releasing is
// dropping it. All objects are counted so that tests can see leaks.
class Object {
 public:
  Object() { live_.fetch_add(1, std::memory_order_relaxed); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { live_.fetch_sub(1, std::memory_order_relaxed); }

  // Runtime objects alive in the process right now.
  static int64_t Live() { return live_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<int64_t> live_{0};
};

template <class T>
using Ref = std::shared_ptr<T>;

// The base of the runtime classes that activation hands out.
class Inspectable : public Object {};

}  // namespace velnor::bluetooth::runtime
