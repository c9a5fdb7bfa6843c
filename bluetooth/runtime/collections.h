#pragma once

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

// A read-only list of runtime values.
template <class T>
class IVectorView : public Inspectable {
 public:
  virtual Result<uint32_t> get_Size() = 0;
  virtual Result<T> GetAt(uint32_t index) = 0;
};

}  // namespace velnor::bluetooth::runtime
