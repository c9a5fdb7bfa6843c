#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nativemessaging/json_record.h"
#include "velnor-core/clock.h"
#include "velnor-nativemessaging/service_message.h"

namespace velnor::bt {

// One named value of a message. Incoming values keep the JSON reader's kind:
// text, number, true/false, null, list or object.
struct BTServiceMessageData {
  std::string Key;
  nlohmann::json Value;
  static constexpr auto kJsonFields = std::make_tuple(json::Field("key", &BTServiceMessageData::Key),
                                                      json::Field("value", &BTServiceMessageData::Value));
};

// The one message record of the Bluetooth host, read and written alike.
struct BTServiceMessage : host::ServiceMessageRecord<BTServiceMessage> {
  std::string Action;
  std::string Message;
  std::vector<BTServiceMessageData> Data;
  Clock::time_point Received{};  // never read from or written to JSON

  static constexpr auto kJsonFields = std::make_tuple(json::Field("action", &BTServiceMessage::Action),
                                                      json::Field("message", &BTServiceMessage::Message),
                                                      json::Field("data", &BTServiceMessage::Data));

  // Empties the record for reuse; the data list keeps its storage.
  void Clear();
  bool IsEmpty() const override { return Action.empty() && Message.empty(); }
  Clock::time_point ReceivedTime() const override { return Received; }
  void SetReceivedTime(Clock::time_point t) override { Received = t; }
};

// The message of every event the host sends.
inline constexpr const char* kResponseData = "RESPONSE_DATA";

// Builders of the outgoing messages. Text entries whose text is empty are
// left out, and "IsSupported" travels only right behind a "Name".
BTServiceMessage BuildBrandingMessage(const std::string& brand);
BTServiceMessage BuildDeviceDiscoveredMessage(const std::string& name, bool supported, const std::string& bleName,
                                              const std::string& address);
BTServiceMessage BuildDeviceConnectingMessage(const std::string& address);
BTServiceMessage BuildDeviceConnectedMessage(const std::string& name, const std::string& bleName,
                                             const std::string& address);
BTServiceMessage BuildDeviceDisconnectedMessage(const std::string& name, const std::string& bleName,
                                                const std::string& address);
BTServiceMessage BuildDeviceNotFoundMessage(const std::string& address);

}  // namespace velnor::bt
