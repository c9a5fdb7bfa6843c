#pragma once

#include <simdjson.h>

#include <string>

#include "nativemessaging/json_record.h"
#include "velnor-core/clock.h"
#include "velnor-core/error.h"

namespace velnor::host {

// What a program's incoming message record fulfils for
// NativeMessagingHostService::Receive.
//
// Most records derive from ServiceMessageRecord<Self> below, which decodes
// through the record's kJsonFields, and add the three operations:
//
//   struct FrameDataMessage : host::ServiceMessageRecord<FrameDataMessage> {
//     std::string SVID;
//     ...
//     static constexpr auto kJsonFields = std::make_tuple(
//         json::Field("SVID", &FrameDataMessage::SVID), ...);
//     bool IsEmpty() const override { ... }
//     Clock::time_point ReceivedTime() const override { return received; }
//     void SetReceivedTime(Clock::time_point t) override { received = t; }
//     Clock::time_point received;
//   };
class ServiceMessage {
 public:
  virtual ~ServiceMessage() = default;

  // The message carries nothing to act on: Receive neither stamps it nor
  // counts it as activity.
  virtual bool IsEmpty() const = 0;
  virtual Clock::time_point ReceivedTime() const = 0;
  virtual void SetReceivedTime(Clock::time_point t) = 0;

  // Decodes one frame's JSON body into this record. The body's buffer is
  // padded for the parser; the text is valid only during the call. Returns
  // the JSON reader's error on failure (Receive adds the body).
  virtual Error DecodeBody(simdjson::padded_string_view body) = 0;

  // The record for the trace line "Received Message: %+v".
  virtual std::string Describe() const { return "{}"; }
};

// Decodes and describes a record through its kJsonFields declaration.
template <class Self>
class ServiceMessageRecord : public ServiceMessage {
 public:
  Error DecodeBody(simdjson::padded_string_view body) override {
    return json::DecodePadded(body, static_cast<Self&>(*this));
  }
  std::string Describe() const override {
    auto [text, err] = json::Encode(static_cast<const Self&>(*this));
    return err ? "{" + err.Text() + "}" : text;
  }
};

}  // namespace velnor::host
