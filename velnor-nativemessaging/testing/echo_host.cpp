// A small host on the service, for the end-to-end tests: it answers
// {"action":"echo",...} with the same record, {"action":"burst","count":n}
// with n frames from each of 8 tasks at once, and ends on {"action":"exit"}
// (status 0) or {"action":"fatal"} (through ExitWithError). Its periods come
// from the environment in milliseconds: ECHO_HOST_PING_MS, ECHO_HOST_TICK_MS
// (inactivity tick), ECHO_HOST_LIMIT_MS (inactivity limit); ECHO_HOST_DEBUG=1
// turns debug mode on.

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "velnor-nativemessaging/native_messaging_host_service.h"
#include "velnor-nativemessaging/period_from_environment.h"

namespace {

using namespace velnor;

struct EchoMessage : host::ServiceMessageRecord<EchoMessage> {
  std::string Action;
  int64_t Count = 0;
  std::string Text;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("action", &EchoMessage::Action),
                                                      json::Field("count", &EchoMessage::Count),
                                                      json::Field("text", &EchoMessage::Text));
  bool IsEmpty() const override { return Action.empty(); }
  Clock::time_point ReceivedTime() const override { return received; }
  void SetReceivedTime(Clock::time_point t) override { received = t; }
  Clock::time_point received{};
};

struct BurstFrame {
  int64_t Sender = 0;
  int64_t Index = 0;
  std::string Fill;
  static constexpr auto kJsonFields = std::make_tuple(
      json::Field("sender", &BurstFrame::Sender), json::Field("index", &BurstFrame::Index),
      json::Field("fill", &BurstFrame::Fill));
};

}  // namespace

int main() {
  host::HostServiceOptions options;
  options.ClientPingPeriod = host::PeriodFromEnvironment("ECHO_HOST_PING_MS", options.ClientPingPeriod);
  options.InactivityCheckPeriod = host::PeriodFromEnvironment("ECHO_HOST_TICK_MS", options.InactivityCheckPeriod);
  options.InactivityTimeout = host::PeriodFromEnvironment("ECHO_HOST_LIMIT_MS", options.InactivityTimeout);
  const char* debug_text = std::getenv("ECHO_HOST_DEBUG");
  bool debug = debug_text && std::strcmp(debug_text, "1") == 0;

  auto service = host::NewNativeMessagingHostService("test_echo_host", debug, false, options);
  service->SetupProcessSignalCapture();
  service->LogString("Process started");
  service->Init();
  for (;;) {
    EchoMessage msg;
    if (service->Receive(msg) || msg.IsEmpty()) continue;
    if (msg.Action == "echo") {
      service->Send(msg);
    } else if (msg.Action == "burst") {
      std::vector<std::thread> senders;
      for (int s = 0; s < 8; s++) {
        senders.emplace_back([&, s] {
          for (int64_t i = 0; i < msg.Count; i++) {
            // Sizes from a few bytes to past the pipe's buffer.
            size_t fill = static_cast<size_t>((i * 7919 + s * 104729) % 100000);
            service->Send(BurstFrame{s, i, std::string(fill, static_cast<char>('a' + s))});
          }
        });
      }
      for (auto& t : senders) t.join();
    } else if (msg.Action == "exit") {
      service->Exit(0);
    } else if (msg.Action == "fatal") {
      service->ExitWithError(msg.Text);
    }
  }
}
