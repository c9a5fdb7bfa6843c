// The central on the BlueZ backend, against a fake bluetoothd on a bus of the
// test's: what bluetoothd is asked, and how its answers and failures reach
// the central.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>

#include "bluetooth/adapter.h"
#include "bluetooth/errors.h"
#include "bluetooth/gatt.h"
#include "bluetooth/sim_fixture.h"
#include "platform/bluez/control.h"
#include "platform/bluez/testing/fake_bluez.h"
#include "platform/bluez/testing/private_bus.h"
#include "platform/runtime-choice/choice.h"

namespace velnor::bluez {
namespace {

using bluetooth::Adapter;
using bluetooth::ConnectionSettings;
using bluetooth::ScanResult;
using bluetooth::testing::Collector;
using bluetooth::testing::kAddress;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using testing::FakeBluez;
using testing::FakePeripheral;
using testing::PrivateBus;

// Sample lists this characteristic first, and the tests rely on that order: characteristics[0] is
// the one to write, characteristics[1] the one to read and be notified by.
const std::string kWriteChar = "0000fff1-0000-1000-8000-00805f9b34fb";
const std::string kReadChar = "0000fff2-0000-1000-8000-00805f9b34fb";

FakePeripheral Sample() {
  FakePeripheral p;
  p.address = kAddress;
  p.name = "LVS-Test";
  p.manufacturer_data = {{0xFFF0, {1, 2}}};
  p.services = {{"0000fff0-0000-1000-8000-00805f9b34fb",
                 {{kWriteChar, {"write", "write-without-response"}, {}}, {kReadChar, {"read", "notify"}, {5, 6}}}}};
  return p;
}

bluetooth::Address SampleAddress() {
  bluetooth::Address a;
  a.Set(kAddress);
  return a;
}

class BluezTest : public ::testing::Test {
 protected:
  // The backend and the bus address are chosen before a test calls Enable, since an address takes
  // effect only at the next initialisation. A private bus that did not start ends the test here
  // with its own error text.
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    runtime_choice::Use(runtime_choice::Backend::Bluez);
    UseBusAddress(bus.address());
    StartFake();
  }
  // The order matters. The characteristics and the device are let go first, because runtime
  // objects they still held would show up in the live count. The fake goes last, so that it can
  // still answer the Disconnect and whatever work Reset waits for.
  void TearDown() override {
    characteristics.clear();
    if (device) device->Disconnect();
    device.reset();
    EXPECT_TRUE(Reset());
    EXPECT_EQ(bluetooth::runtime::Object::Live(), 0) << "runtime objects leaked";
    fake.reset();
  }
  void StartFake() {
    fake.reset();  // one owner of the name at a time
    // Assignment alone would build the new fake before destroying the old one, which is why the
    // pointer is emptied first.
    fake = std::make_unique<FakeBluez>(bus.address());
    fake->AddPeripheral(Sample());
  }
  // A failed ASSERT here returns from this helper only, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. What it finds is kept in the fixture, where
  // TearDown releases it.
  void ConnectAndDiscover() {
    ASSERT_FALSE(adapter.Enable());
    auto [d, err] = adapter.Connect(SampleAddress(), ConnectionSettings{});
    ASSERT_FALSE(err) << err.Text();
    device = d;
    auto [services, serr] = device->DiscoverServices({});
    ASSERT_FALSE(serr) << serr.Text();
    ASSERT_EQ(services.size(), 1u);
    auto [c, cerr] = services[0].DiscoverCharacteristics({});
    ASSERT_FALSE(cerr) << cerr.Text();
    ASSERT_EQ(c.size(), 2u);
    characteristics = c;
  }
  // Runs a scan, calls `after_first` once an advertisement has arrived, and
  // gives the scan's error once it has ended.
  Error ScanUntil(const std::function<void()>& after_first) {
    // Declared before the future on purpose: locals are destroyed in reverse order, and the
    // destructor of a std::async future waits for its thread, so the scan callback cannot outlive
    // the collector it writes to.
    Collector<ScanResult> results;
    // Scan returns only once the scan has ended, so it runs on a thread of its own while this one
    // waits for the first result.
    auto scan = std::async(std::launch::async,
                           [&] { return adapter.Scan([&](Adapter&, const ScanResult& r) { results.Add(r); }); });
    // An EXPECT, so that after_first still runs when nothing was received; without its stop, the
    // get below would wait for a scan that nobody ends.
    EXPECT_TRUE(results.WaitFor(1));
    after_first();
    return scan.get();
  }

  // Members are destroyed from the last to the first, so the bus outlives the fake and the adapter
  // that talk over it.
  PrivateBus bus;
  std::unique_ptr<FakeBluez> fake;
  Adapter adapter;
  std::shared_ptr<bluetooth::Device> device;
  std::vector<bluetooth::DeviceCharacteristic> characteristics;
};

TEST_F(BluezTest, ScanAsksForLEDiscoveryWithEveryAdvertisement) {
  ASSERT_FALSE(adapter.Enable());
  // The inner check is for the error of StopScan, the outer one for the error that Scan itself
  // returns.
  EXPECT_FALSE(ScanUntil([&] { ASSERT_FALSE(adapter.StopScan()); }));
  // IsSupersetOf ignores the order and any further calls, so this shows that the three were made,
  // not when.
  EXPECT_THAT(fake->Calls(), IsSupersetOf({"SetDiscoveryFilter DuplicateData=true Transport=le", "StartDiscovery",
                                           "StopDiscovery"}));
  EXPECT_FALSE(fake->Discovering());
}

TEST_F(BluezTest, TheScanEndsWhenThePlatformStopsDiscovery) {
  struct Case {
    const char* what;
    std::function<void(FakeBluez&)> stop;
  };
  for (const Case& c : {Case{"discovery stopped", [](FakeBluez& f) { f.StopDiscoveryByItself(); }},
                        Case{"adapter powered off", [](FakeBluez& f) { f.SetPowered(false); }}}) {
    SCOPED_TRACE(c.what);
    // Each case starts from a forgotten initialisation and a fresh fake, so the adapter that one
    // case powers off does not carry over into another.
    ASSERT_TRUE(Reset());
    StartFake();
    ASSERT_FALSE(adapter.Enable());
    EXPECT_FALSE(ScanUntil([&] { c.stop(*fake); }));
    // An end that came from the platform must also clear the central's own scan state: there is
    // nothing left to stop.
    EXPECT_EQ(adapter.StopScan(), bluetooth::ErrNoScanInProgress);
  }
}

TEST_F(BluezTest, EnableSaysWhatIsMissingAndALaterCallTriesAgain) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
  };
  for (const Case& c : {
           // The system bus as programs open it, where there is none.
           Case{"no bus",
                [&] {
                  // The empty address makes Bus::Open take the system bus branch, the one that
                  // honours the environment variable set next. With the private bus address still
                  // in place, that variable would have no effect.
                  UseBusAddress("");
                  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velnor-bus", 1);
                },
                "bluez: the system bus cannot be reached ("},
           Case{"no bluetoothd", [&] { fake.reset(); },
                "bluez: bluetoothd is not running (org.freedesktop.DBus.Error.ServiceUnknown: "},
           Case{"adapter off", [&] { fake->SetPowered(false); },
                "bluez: the Bluetooth adapter /org/bluez/hci0 is powered off"},
       }) {
    SCOPED_TRACE(c.what);
    // Without the Reset, Enable could go on with the initialisation of an earlier case and never
    // meet the fault arranged below.
    ASSERT_TRUE(Reset());
    c.arrange();
    Error err = adapter.Enable();
    // Only the start is compared, because the bracketed rest carries the D-Bus error text, which
    // is not this backend's wording.
    EXPECT_THAT(err.Text(), ::testing::StartsWith(c.error));
    // Put right, the next call succeeds.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    UseBusAddress(bus.address());
    // The fake is null only after the case that removed it; the others keep theirs and need just
    // the power put back.
    if (!fake) StartFake();
    fake->SetPowered(true);
    EXPECT_FALSE(adapter.Enable());
  }
}

TEST_F(BluezTest, BluezErrorsKeepTheirNames) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndDiscover());
  struct Case {
    const char* method;
    const char* name;
    const char* message;
    std::function<Error()> call;
  };
  auto& write_char = characteristics[0];
  auto& read_char = characteristics[1];
  // The Read case captures this buffer by reference, so it is declared outside the loop.
  std::vector<uint8_t> buffer(4);
  for (const Case& c : {
           Case{"WriteValue", "org.bluez.Error.NotPermitted", "Write not permitted",
                [&] { return write_char.Write(std::vector<uint8_t>{1}).second; }},
           Case{"WriteValue", "org.bluez.Error.InvalidValueLength", "Invalid Length",
                [&] { return write_char.WriteWithoutResponse(std::vector<uint8_t>{1}).second; }},
           Case{"ReadValue", "org.bluez.Error.NotAuthorized", "Not Authorized",
                [&] { return read_char.Read(buffer).second; }},
           Case{"StartNotify", "org.bluez.Error.NotPermitted", "Notify not permitted",
                [&] { return read_char.EnableNotifications([](std::vector<uint8_t>) {}); }},
           Case{"Connect", "org.bluez.Error.Failed", "le-connection-abort-by-local",
                [&] { return adapter.Connect(SampleAddress(), ConnectionSettings{}).second; }},
       }) {
    SCOPED_TRACE(c.method);
    // Armed just before the call it is meant for. The expected text is the D-Bus name, a colon and
    // the message, for instance "org.bluez.Error.NotPermitted: Write not permitted". Both kinds of
    // write are listed because both reach bluetoothd as WriteValue.
    fake->FailNext(c.method, c.name, c.message);
    EXPECT_EQ(c.call().Text(), std::string(c.name) + ": " + c.message);
  }
}

TEST_F(BluezTest, ADeviceThatIsGoneIsNotFound) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndDiscover());
  // bluetoothd dropped the device between the lookup and the connection.
  fake->FailNext("Connect", "org.freedesktop.DBus.Error.UnknownObject", "Unknown object");
  // ConnectError puts "not found" into the text for an object that is gone, instead of passing on
  // the bare D-Bus error as it does for other failures.
  EXPECT_THAT(adapter.Connect(SampleAddress(), ConnectionSettings{}).second.Text(), HasSubstr("not found"));

  // Now the object really goes. The characteristic found earlier still names its path, so the
  // write fails as an operation status, while a new Connect finds no path even after a refresh and
  // gets a null device.
  fake->RemoveDevice(kAddress);
  EXPECT_THAT(characteristics[0].Write(std::vector<uint8_t>{1}).second.Text(), HasSubstr("async operation failed"));
  EXPECT_EQ(adapter.Connect(SampleAddress(), ConnectionSettings{}).second.Text(),
            "device with the given address was not found");
}

TEST_F(BluezTest, PairingGoesThroughAnAgentThatNeedsNoPin) {
  FakePeripheral refusing = Sample();
  refusing.address = "01:23:45:67:89:AC";
  refusing.refuses_pairing = true;
  fake->AddPeripheral(refusing);
  ASSERT_FALSE(adapter.Enable());
  struct Case {
    const char* address;
    bool paired;
  };
  for (const Case& c : {Case{kAddress, true}, Case{"01:23:45:67:89:AC", false}}) {
    SCOPED_TRACE(c.address);
    bluetooth::Address a;
    a.Set(c.address);
    // The last setting asks for pairing.
    auto [d, err] = adapter.Connect(a, ConnectionSettings{0, 0, 0, true});
    ASSERT_FALSE(err) << err.Text();
    // A refused pairing does not fail the connection: for the second address Connect gives no
    // error and the link is up, and only the paired state differs.
    EXPECT_EQ(fake->Paired(c.address), c.paired);
    EXPECT_TRUE(fake->Connected(c.address));
    EXPECT_FALSE(d->Disconnect());
    EXPECT_FALSE(fake->Connected(c.address));
  }
  EXPECT_THAT(fake->Calls(), Contains("RegisterAgent NoInputNoOutput"));
  // The agent said yes to a confirmation request with nobody there to ask, which is what lets the
  // first device pair.
  EXPECT_THAT(fake->Calls(), Contains("RequestConfirmation accepted"));
}

TEST_F(BluezTest, ALinkLostMidWriteFailsTheWriteAsAConnectionError) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndDiscover());
  // A held write stays unanswered in the fake, which gives the test a moment at which the write is
  // surely under way.
  fake->HoldWrites(true);
  auto write = std::async(std::launch::async, [&] { return characteristics[0].Write(std::vector<uint8_t>{1, 2}); });
  // The link may be dropped only after the write has arrived; dropped sooner, it would test a
  // write on a link already lost.
  ASSERT_TRUE(fake->WaitForHeldWrites(1));
  fake->LoseLink(kAddress);
  auto [count, err] = write.get();
  EXPECT_EQ(err.Text(), "async operation failed with status 3");
  // Two bytes were offered, but a failed write reports none as written.
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(fake->Writes().empty());
}

// Scan callbacks run off the bus thread, so one that connects (as the host's
// discovery handler may) gets its answer instead of waiting for itself.
TEST_F(BluezTest, AScanCallbackMayCallBluetoothd) {
  ASSERT_FALSE(adapter.Enable());
  std::promise<Error> connected;
  std::once_flag once;
  Error scan_err = adapter.Scan([&](Adapter& a, const ScanResult&) {
    // A scan can report several advertisements, and a second set_value on the promise would throw,
    // so the body runs for the first one only.
    std::call_once(once, [&] {
      auto [d, err] = a.Connect(SampleAddress(), ConnectionSettings{});
      if (d) d->Disconnect();
      connected.set_value(err);
      // Comes after set_value, so the result is already there when Scan returns and the get at the
      // end does not have to wait.
      a.StopScan();
    });
  });
  EXPECT_FALSE(scan_err);
  EXPECT_FALSE(connected.get_future().get());
}

}  // namespace
}  // namespace velnor::bluez
