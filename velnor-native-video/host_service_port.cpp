#include "velnor-native-video/host_service_port.h"

#include <cstdlib>

#include "velnor-nativemessaging/service_message.h"

namespace velnor::video {

namespace {

// Lets the host service decode a frame straight into the video host's
// record: the body's pixels go from the parser into the record's bytes.
class FrameDataServiceMessage : public host::ServiceMessage {
 public:
  explicit FrameDataServiceMessage(FrameDataMessage& message) : message_(message) {}
  bool IsEmpty() const override { return message_.IsEmpty(); }
  Clock::time_point ReceivedTime() const override { return message_.Received; }
  void SetReceivedTime(Clock::time_point t) override { message_.Received = t; }
  Error DecodeBody(simdjson::padded_string_view body) override {
    return json::DecodePadded(body, message_);
  }
  // The trace line leaves out the pixels.
  std::string Describe() const override {
    FrameDataMessage brief;
    brief.Shutdown = message_.Shutdown;
    brief.Reset = message_.Reset;
    brief.FrameWidth = message_.FrameWidth;
    brief.FrameHeight = message_.FrameHeight;
    brief.ReadAsRaw = message_.ReadAsRaw;
    brief.SourceVideoID = message_.SourceVideoID;
    auto [text, err] = json::Encode(brief);
    return err ? "{}" : text;
  }

 private:
  FrameDataMessage& message_;
};

}  // namespace

Error HostServicePort::Receive(FrameDataMessage& message) {
  FrameDataServiceMessage wrapped(message);
  return service_.Receive(wrapped);
}

void HostServicePort::ExitImmediately(int code) { std::_Exit(code); }

}  // namespace velnor::video
