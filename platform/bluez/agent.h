#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "velnor-core/error.h"

namespace velnor::bluez {

class Bus;
class CustomPairing;

// The pairing agent this process registers with bluetoothd: capability
// NoInputNoOutput, answering only for devices that a pairing of ours is
// waiting on.
class Agent {
 public:
  // Registers the agent on the bus once; later calls give the same one.
  static Result<std::shared_ptr<Agent>> For(Bus& bus);
  ~Agent();

  // Requests about the device go to the pairing until Forget.
  void Expect(const std::string& device, std::weak_ptr<CustomPairing> pairing);
  void Forget(const std::string& device);

 private:
  Agent() = default;
  std::shared_ptr<CustomPairing> Waiting(const std::string& device);
  // Asks the handlers of the pairing waiting on the device, on a worker
  // thread, and answers from there.
  void Ask(sdbus::Result<>&& result, const std::string& device);

  std::unique_ptr<sdbus::IObject> object_;
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<CustomPairing>> waiting_;
};

}  // namespace velnor::bluez
