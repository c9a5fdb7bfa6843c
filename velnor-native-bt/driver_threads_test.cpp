// One device under many tasks at once: speed tasks, failing writes, the
// host's own disconnection and the registry dropping the record.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "velnor-native-bt/device_registry.h"
#include "velnor-native-bt/new_generic_device.h"
#include "velnor-native-bt/testing/driver_fixture.h"

namespace velnor::bt {
namespace {

using testing::Fault;
using testing::GenericDriverConfig;
using testing::GenericServices;
using testing::PeripheralWorld;

class DriverThreadsTest : public testing::DriverSimTest {};

TEST_F(DriverThreadsTest, ManySpeedTasksAndFailingWritesDisconnectOnce) {
  // The first writes reach the device, then the link fails every write.
  Load(PeripheralWorld(GenericServices(), Fault("GattCharacteristic.WriteValueWithOptionAsync", "error", 0, "", 15)));
  auto entry = std::make_shared<DriverEntry>(Entry(GenericDriverConfig()));
  DeviceRegistry registry(logger_, clock_);
  DeviceDriverMappingInfo info;
  info.ID = info.Address = testing::kDeviceAddress;
  info.BLEAddress.Set(testing::kDeviceAddress);
  info.DeviceName = info.BLEName = "Test";
  info.Driver = entry;

  std::atomic<int> reported{0};
  auto record = NewGenericDevice(
      logger_, info, nullptr,
      [&](const std::shared_ptr<Device>& device) {
        // As the host does: report once, close the driver, detach the record.
        if (!device->ClaimDisconnection()) return;
        ++reported;
        device->CloseDriver();
        registry.RemoveDevice(device->Address);
      },
      Environment());
  ASSERT_TRUE(registry.AddDevice(info.Address, record));
  record->AttachBLEDevice(Connect());
  std::weak_ptr<Device> watched = record;
  record.reset();

  std::atomic<bool> go{false};
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&, t] {
      std::mt19937 random(t);
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) {
        for (const auto& device : registry.GetPresentDevices()) device->UpdateSpeed(random() % 11);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
      }
    });
  }
  // The host's own disconnection racing the failing writes.
  tasks.emplace_back([&] {
    while (!go) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& device : registry.GetPresentDevices()) {
      if (auto ble = device->TakeBLEDevice()) {
        (void)ble->Disconnect();
        if (device->ClaimDisconnection()) {
          ++reported;
          device->CloseDriver();
          registry.RemoveDevice(device->Address);
        }
      }
    }
  });
  go = true;
  for (auto& task : tasks) task.join();

  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(registry.GetPresentDevices().empty());
  EXPECT_TRUE(NothingLeft()) << winrt_sim::LiveObjects() << " runtime objects left";
  EXPECT_TRUE(watched.expired());
  int closes = 0;
  for (const auto& call : winrt_sim::Calls()) closes += call == "BluetoothLEDevice.Close";
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace velnor::bt
