#pragma once

#include <string_view>

#include "bluetooth/runtime/object.h"

namespace velnor::bluetooth::runtime {

enum class InitType : int32_t { SingleThreaded = 0, MultiThreaded = 1 };

// The process's runtime: initialisation, activation of classes by name and
// their static factories, and the platform's own error values that the
// central needs to hand out itself.
class Runtime {
 public:
  virtual ~Runtime() = default;

  virtual Error RoInitialize(InitType kind) = 0;
  // A new instance of the named class. Fails before initialisation.
  virtual Result<Ref<Inspectable>> ActivateInstance(std::string_view class_name) = 0;
  // The named class's static factory. Fails before initialisation.
  virtual Result<Ref<Inspectable>> GetActivationFactory(std::string_view class_name) = 0;

  // The error of a call on an object that has been closed.
  virtual Error ObjectClosedError() = 0;
  // The error of asking an object for an interface that it lacks.
  virtual Error NoInterfaceError() = 0;
  // The error of passing no object where one is required.
  virtual Error InvalidPointerError() = 0;
};

// The runtime of the backend linked into the program.
Runtime& CurrentRuntime();

// The object as one of its interfaces, or the runtime's no-interface error.
template <class T>
Result<Ref<T>> As(const Ref<Inspectable>& object) {
  if (auto typed = std::dynamic_pointer_cast<T>(object)) return {typed, Error()};
  return {nullptr, CurrentRuntime().NoInterfaceError()};
}

// A new instance of the named class as one of its interfaces.
template <class T>
Result<Ref<T>> ActivateInstanceAs(std::string_view class_name) {
  auto [instance, err] = CurrentRuntime().ActivateInstance(class_name);
  if (err) return {nullptr, err};
  return As<T>(instance);
}

// The named class's static factory as one of its interfaces.
template <class T>
Result<Ref<T>> GetActivationFactoryAs(std::string_view class_name) {
  auto [factory, err] = CurrentRuntime().GetActivationFactory(class_name);
  if (err) return {nullptr, err};
  return As<T>(factory);
}

}  // namespace velnor::bluetooth::runtime
