#include <algorithm>
#include <stdexcept>

#include "bluetooth/testing/peripheral_world.h"
#include "platform/bluez/control.h"
#include "platform/bluez/testing/fake_bluez.h"
#include "platform/bluez/testing/private_bus.h"
#include "platform/runtime-choice/choice.h"

namespace velnor::bluetooth::testing {

namespace {

using bluez::testing::FakeBluez;

class FakeBluezWorld final : public PeripheralWorld {
 public:
  ~FakeBluezWorld() override {
    bluez::Reset();  // the backend lets go of the bus before the fake and the daemon end
    fake_.reset();
  }

  void Load(const std::vector<PeripheralSpec>& peripherals) override {
    if (bus_.address().empty()) throw std::runtime_error("no private bus: " + bus_.error());
    bluez::Reset();
    fake_.reset();
    fake_ = std::make_unique<FakeBluez>(bus_.address());
    for (const auto& p : peripherals) {
      bluez::testing::FakePeripheral fp;
      fp.address = p.address;
      fp.name = p.name;
      fp.rssi = p.rssi;
      fp.manufacturer_data = p.manufacturer_data;
      fp.refuses_pairing = p.refuses_pairing;
      for (const auto& s : p.services) {
        bluez::testing::FakeService fs{FullUuid(s.uuid), {}};
        for (const auto& c : s.characteristics) {
          std::vector<std::string> flags = c.properties;
          std::replace(flags.begin(), flags.end(), std::string("write_without_response"),
                       std::string("write-without-response"));
          fs.characteristics.push_back({FullUuid(c.uuid), flags, c.value});
        }
        fp.services.push_back(fs);
      }
      fake_->AddPeripheral(fp);
    }
    bluez::UseBusAddress(bus_.address());
    runtime_choice::Use(runtime_choice::Backend::Bluez);
  }
  void Notify(const std::string& address, const std::string& characteristic,
              const std::vector<uint8_t>& value) override {
    fake_->Notify(address, FullUuid(characteristic), value);
  }
  void LoseLink(const std::string& address) override { fake_->LoseLink(address); }
  std::vector<WrittenValue> Writes(const std::string& address) override {
    std::vector<WrittenValue> out;
    for (const auto& w : fake_->Writes())
      if (w.address == address) out.push_back({w.characteristic, w.bytes, w.type == "request"});
    return out;
  }
  bool Paired(const std::string& address) override { return fake_->Paired(address); }
  bool Quiesce() override { return bluez::Quiesce(); }

 private:
  bluez::testing::PrivateBus bus_;
  std::unique_ptr<FakeBluez> fake_;
};

}  // namespace

std::unique_ptr<PeripheralWorld> NewFakeBluezWorld() { return std::make_unique<FakeBluezWorld>(); }

}  // namespace velnor::bluetooth::testing
