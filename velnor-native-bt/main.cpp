// velnor-native-bt: the native-messaging host "chrome_native_bt_host". The
// browser starts it when the extension connects; it scans for the supported
// Bluetooth devices, connects them and plays the speed levels it is sent.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "bluetooth/adapter.h"
#include "handyplug/handyplug.h"
#include "nativemessaging/stream.h"
#include "platform/process/exit.h"
#include "velnor-native-bt/bt_host_service.h"
#include "velnor-native-bt/end_of_input_reader.h"
#include "velnor-native-bt/host_device_factory.h"
#include "velnor-nativemessaging/native_messaging_host_service.h"
#include "velnor-nativemessaging/period_from_environment.h"

int main() {
  using namespace velnor;
  std::atomic<bt::BTNativeMessagingHostService*> host{nullptr};
  std::unique_ptr<host::NativeMessagingHostService> service;

  // Whichever way the host ends or the browser goes, the devices are stopped
  // first; only "BT_SHUTDOWN" leaves them as they are.
  auto stopDevices = [&host] {
    if (auto* h = host.load(); h && !h->ShutdownRequested()) h->StopDevices();
  };
  nativemessaging::FdReader input(STDIN_FILENO);
  bt::EndOfInputReader watched(input, stopDevices);
  nativemessaging::BufferedReader buffered(watched, 2048);

  host::HostServiceOptions options;
  options.input = &buffered;
  options.ClientPingPeriod = host::PeriodFromEnvironment("VELNOR_BT_TEST_PING_MS", options.ClientPingPeriod);
  options.exit = [&](int code) {
    stopDevices();
    if (service) service->FlushLogMsgChannel();
    process::ExitNow(code);
  };
  service = host::NewNativeMessagingHostService("chrome_native_bt_host", false, false, options);
  service->SetupProcessSignalCapture();

  bt::BTHostOptions btOptions;
  btOptions.DeviceNotFoundTimeout = host::PeriodFromEnvironment("VELNOR_BT_TEST_NOT_FOUND_MS", btOptions.DeviceNotFoundTimeout);
  btOptions.makeDevice = bt::MakeHostDevice;
  bt::BTNativeMessagingHostService btService(*service, &bluetooth::DefaultAdapter(), btOptions);
  service->LogString("-");
  service->LogString("Process started");
  // The Handy's messages are encoded by the generated schemas, which must be
  // registered before any device connects.
  if (Error err = handyplug::RegisterSchemas()) service->ExitWithError(err.Text());
  // Made before Init starts the tasks that read them (the idle test reads
  // the registry); "SET_BRANDING" is still the first frame.
  btService.CreatePackageValues();
  host = &btService;
  btService.Init();
  btService.StartIncomingMessageRoutine();
}
