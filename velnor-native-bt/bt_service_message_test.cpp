#include "velnor-native-bt/bt_service_message.h"

#include <gtest/gtest.h>

namespace velnor::bt {
namespace {

std::string Encoded(const BTServiceMessage& m) {
  auto [text, err] = json::Encode(m);
  EXPECT_FALSE(err) << err.Text();
  return text;
}

TEST(BTServiceMessage, EventsCarryTheirEntriesInOrderAndLeaveEmptyTextsOut) {
  struct Case {
    const char* what;
    BTServiceMessage message;
    const char* json;
  };
  const Case cases[] = {
      {"branding", BuildBrandingMessage("Standard"),
       R"({"action":"SET_BRANDING","message":"RESPONSE_DATA","data":[{"key":"Brand","value":"Standard"}]})"},
      {"discovered, all four", BuildDeviceDiscoveredMessage("Device One", false, "D-1", "01:23:45:67:89:AB"),
       R"({"action":"BT_DISCOVER","message":"RESPONSE_DATA","data":[{"key":"Name","value":"Device One"},)"
       R"({"key":"IsSupported","value":false},{"key":"DeviceName","value":"D-1"},)"
       R"({"key":"Address","value":"01:23:45:67:89:AB"}]})"},
      {"no display name: no IsSupported either", BuildDeviceDiscoveredMessage("", true, "D-1", "AA"),
       R"({"action":"BT_DISCOVER","message":"RESPONSE_DATA","data":[{"key":"DeviceName","value":"D-1"},)"
       R"({"key":"Address","value":"AA"}]})"},
      {"connecting", BuildDeviceConnectingMessage("AA"),
       R"({"action":"BT_DEVICE_CONNECTING","message":"RESPONSE_DATA","data":[{"key":"Address","value":"AA"}]})"},
      {"connecting to the empty address", BuildDeviceConnectingMessage(""),
       R"({"action":"BT_DEVICE_CONNECTING","message":"RESPONSE_DATA","data":[]})"},
      {"connected", BuildDeviceConnectedMessage("N", "B", "AA"),
       R"({"action":"BT_DEVICE_CONNECTED","message":"RESPONSE_DATA","data":[{"key":"Name","value":"N"},)"
       R"({"key":"DeviceName","value":"B"},{"key":"Address","value":"AA"}]})"},
      {"disconnected without a BLE name", BuildDeviceDisconnectedMessage("N", "", "AA"),
       R"({"action":"BT_DEVICE_DISCONNECTED","message":"RESPONSE_DATA","data":[{"key":"Name","value":"N"},)"
       R"({"key":"Address","value":"AA"}]})"},
      {"not found", BuildDeviceNotFoundMessage("AA"),
       R"({"action":"BT_DEVICE_DISCONNECTED","message":"RESPONSE_DATA","data":[{"key":"Address","value":"AA"}]})"},
      {"texts are escaped", BuildDeviceConnectingMessage("<&>"),
       R"({"action":"BT_DEVICE_CONNECTING","message":"RESPONSE_DATA","data":[{"key":"Address","value":"\u003c\u0026\u003e"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.message), c.json) << c.what;
}

TEST(BTServiceMessage, DecodingKeepsValueKindsAndFoldsKeyCase) {
  BTServiceMessage m;
  ASSERT_FALSE(json::Decode(R"({"ACTION":"BT_SEND_SPEED","Message":"x","extra":1,"data":[)"
                            R"({"key":"Speed","value":5.5},{"Key":"DeviceAddress","value":{"a":"AA","b":2}},)"
                            R"({"key":"n","value":null}]})",
                            m));
  EXPECT_EQ(m.Action, "BT_SEND_SPEED");
  EXPECT_EQ(m.Message, "x");
  ASSERT_EQ(m.Data.size(), 3u);
  EXPECT_TRUE(m.Data[0].Value.is_number_float());
  EXPECT_TRUE(m.Data[1].Value.is_object());
  EXPECT_TRUE(m.Data[2].Value.is_null());
  EXPECT_FALSE(m.IsEmpty());

  m.Clear();
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_TRUE(m.Data.empty());

  BTServiceMessage only_data;
  ASSERT_FALSE(json::Decode(R"({"data":[{"key":"k","value":1}]})", only_data));
  EXPECT_TRUE(only_data.IsEmpty()) << "data plays no part";

  BTServiceMessage numeric;
  EXPECT_TRUE(json::Decode(R"({"action":5})", numeric)) << "an action that is a number fails to decode";
}

}  // namespace
}  // namespace velnor::bt
