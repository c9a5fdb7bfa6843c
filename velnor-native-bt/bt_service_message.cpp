/*
 * Builds the messages the host sends. Each builder takes its action and the common message text
 * from Event, then appends the values in a fixed order: name, support flag, BLE name, address.
 * Since empty texts are skipped, a value's position can shift, and a reader has to go by the key.
 */
#include "velnor-native-bt/bt_service_message.h"

namespace velnor::bt {

void BTServiceMessage::Clear() {
  Action.clear();
  Message.clear();
  Data.clear();
  // Back to the value of a new record, so a reused one does not carry the time of the message
  // before.
  Received = Clock::time_point{};
}

namespace {

BTServiceMessage Event(const char* action) {
  BTServiceMessage m;
  m.Action = action;
  m.Message = kResponseData;
  return m;
}

void AddText(BTServiceMessage& m, const char* key, const std::string& text) {
  if (!text.empty()) m.Data.push_back({key, text});
}

// "Name", then "IsSupported" only when "Name" went in.
void AddName(BTServiceMessage& m, const std::string& name, std::optional<bool> supported) {
  if (name.empty()) return;
  m.Data.push_back({"Name", name});
  // Tests whether there is an answer, not what it is: a device known to be unsupported still sends
  // false.
  if (supported) m.Data.push_back({"IsSupported", *supported});
}

}  // namespace

BTServiceMessage BuildBrandingMessage(const std::string& brand) {
  auto m = Event("SET_BRANDING");
  AddText(m, "Brand", brand);
  return m;
}

BTServiceMessage BuildDeviceDiscoveredMessage(const std::string& name, bool supported, const std::string& bleName,
                                              const std::string& address) {
  auto m = Event("BT_DISCOVER");
  AddName(m, name, supported);
  AddText(m, "DeviceName", bleName);
  AddText(m, "Address", address);
  return m;
}

BTServiceMessage BuildDeviceConnectingMessage(const std::string& address) {
  auto m = Event("BT_DEVICE_CONNECTING");
  AddText(m, "Address", address);
  return m;
}

namespace {
BTServiceMessage DeviceEvent(const char* action, const std::string& name, const std::string& bleName,
                             const std::string& address) {
  auto m = Event(action);
  // nullopt keeps "IsSupported" out, so with all three texts set the list has exactly three
  // entries.
  AddName(m, name, std::nullopt);
  AddText(m, "DeviceName", bleName);
  AddText(m, "Address", address);
  return m;
}
}  // namespace

BTServiceMessage BuildDeviceConnectedMessage(const std::string& name, const std::string& bleName,
                                             const std::string& address) {
  return DeviceEvent("BT_DEVICE_CONNECTED", name, bleName, address);
}

BTServiceMessage BuildDeviceDisconnectedMessage(const std::string& name, const std::string& bleName,
                                                const std::string& address) {
  return DeviceEvent("BT_DEVICE_DISCONNECTED", name, bleName, address);
}

BTServiceMessage BuildDeviceNotFoundMessage(const std::string& address) {
  // Shares its action with a real disconnection; the missing names are the only difference.
  auto m = Event("BT_DEVICE_DISCONNECTED");
  AddText(m, "Address", address);
  return m;
}

}  // namespace velnor::bt
