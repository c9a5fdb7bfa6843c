#include "bluetooth/runtime/interface_id.h"

#include <gtest/gtest.h>

namespace velnor::bluetooth::runtime {
namespace {

// Expected identifiers computed independently as name-based version 5 UUIDs
// in the runtime's namespace.
TEST(ParameterizedInterfaceIdTest, MatchesTheNameBasedRule) {
  struct Case {
    const char* base;
    std::vector<std::string_view> args;
    const char* expected;
  };
  for (const Case& c : {
           Case{"fcdcf02c-e5d8-4478-915a-4d90b74b83a5",
                {"enum(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCommunicationStatus;i4)"},
                "2154117a-978d-59db-99cf-6b690cb3389b"},
           Case{"9de1c534-6ae1-11e0-84e1-18a905bcc53f",
                {"rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher;"
                 "{a6ac336f-f3d3-4297-8d6c-c81ea6623f40})",
                 "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs;"
                 "{27987ddf-e596-41be-8d43-9e6731d4a913})"},
                "90eb4eca-d465-5ea0-a61c-033c8c5ecef2"},
           Case{"fcdcf02c-e5d8-4478-915a-4d90b74b83a5", {"b1"}, "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a"},
       }) {
    EXPECT_EQ(GuidText(ParameterizedInterfaceId(GuidFromText(c.base), c.args)), c.expected);
  }
}

TEST(GuidTextTest, RoundTripsAndRejectsBadText) {
  const char* text = "a6ac336f-f3d3-4297-8d6c-c81ea6623f40";
  Guid g = GuidFromText(text);
  EXPECT_EQ(g.Data1, 0xa6ac336fu);
  EXPECT_EQ(g.Data2, 0xf3d3);
  EXPECT_EQ(g.Data3, 0x4297);
  EXPECT_EQ(g.Data4[0], 0x8d);
  EXPECT_EQ(g.Data4[7], 0x40);
  EXPECT_EQ(GuidText(g), text);
  EXPECT_EQ(GuidFromText("A6AC336F-F3D3-4297-8D6C-C81EA6623F40"), g);
  EXPECT_EQ(GuidFromText("a6ac336f-f3d3-4297-8d6c-c81ea6623f4"), Guid{});
  EXPECT_EQ(GuidFromText("{a6ac336f-f3d3-4297-8d6c-c81ea6623f40}"), Guid{});
}

}  // namespace
}  // namespace velnor::bluetooth::runtime
