#include "velnor-native-bt/speed_request.h"

#include <gtest/gtest.h>

#include <limits>

#include "velnor-core/testing/recording_logger.h"

namespace velnor::bt {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SpeedRequest, SpeedTexts) {
  struct Case {
    std::string text;
    std::optional<int64_t> speed;
  };
  const Case cases[] = {
      {"5", 5},          {"+5", 5},    {"-3", -3},  {"007", 7},       {"5.0", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"+-5", std::nullopt},
      {"0x5", std::nullopt}, {"9223372036854775807", kMax}, {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSpeedText(c.text), c.speed) << "'" << c.text << "'";
}

TEST(SpeedRequest, SpeedNumbersAreTruncatedAndClamped) {
  struct Case {
    nlohmann::json number;
    int64_t speed;
  };
  const Case cases[] = {
      {5, 5},
      {5.9, 5},
      {7.9, 7},
      {-0.5, 0},
      {-2.7, -2},
      {1e300, kMax},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {18446744073709551615u, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedFromNumber(c.number), c.speed) << c.number.dump();
}

BTServiceMessage Message(const std::string& data) {
  BTServiceMessage m;
  EXPECT_FALSE(json::Decode(R"({"action":"BT_SEND_SPEED","data":)" + data + "}", m)) << data;
  return m;
}

TEST(SpeedRequest, DataEntriesInOrder) {
  struct Case {
    const char* what;
    std::string data;
    int64_t speed;
    std::vector<std::string> addresses;
    std::vector<std::string> lines;
  };
  const std::string bad_address = "Error: Device address is invalid type";
  const Case cases[] = {
      {"text speed", R"([{"key":"Speed","value":"5"},{"key":"DeviceAddress","value":"aa"}])", 5, {"aa"}, {}},
      {"number speed", R"([{"key":"DeviceAddress","value":"aa"},{"key":"Speed","value":5.9}])", 5, {"aa"}, {}},
      {"decimal text keeps 0", R"([{"key":"Speed","value":"5.0"},{"key":"DeviceAddress","value":"aa"}])", 0,
       {"aa"}, {"Error: Failed to parse speed value"}},
      {"blank text keeps 0", R"([{"key":"Speed","value":" 5"},{"key":"DeviceAddress","value":"aa"}])", 0, {"aa"},
       {"Error: Failed to parse speed value"}},
      {"last valid speed wins",
       R"([{"key":"Speed","value":3},{"key":"Speed","value":"x"},{"key":"Speed","value":true},{"key":"DeviceAddress","value":"aa"}])",
       3, {"aa"}, {"Error: Failed to parse speed value", "Error: Speed value is invalid type"}},
      {"null, list, object speeds",
       R"([{"key":"Speed","value":null},{"key":"Speed","value":[1]},{"key":"Speed","value":{}}])", 0, {},
       {"Error: Speed value is invalid type", "Error: Speed value is invalid type",
        "Error: Speed value is invalid type"}},
      {"list of texts", R"([{"key":"Speed","value":4},{"key":"DeviceAddress","value":["aa","bb"]}])", 4, {},
       {bad_address}},
      {"object members", R"([{"key":"DeviceAddress","value":{"x":"aa","y":2,"z":"bb"}}])", 0, {"aa", "bb"},
       {bad_address}},
      {"number, bool, null addresses",
       R"([{"key":"DeviceAddress","value":1},{"key":"DeviceAddress","value":false},{"key":"DeviceAddress","value":null}])",
       0, {}, {bad_address, bad_address, bad_address}},
      {"duplicates stay, other keys ignored",
       R"([{"key":"DeviceAddress","value":"aa"},{"key":"speed","value":9},{"key":"DeviceAddress","value":"aa"}])", 0,
       {"aa", "aa"}, {}},
  };
  for (const auto& c : cases) {
    testing::RecordingLogger log;
    SpeedRequest r = ReadSpeedRequest(Message(c.data), log);
    EXPECT_EQ(r.Speed, c.speed) << c.what;
    EXPECT_EQ(r.Addresses, c.addresses) << c.what;
    EXPECT_EQ(log.Lines(), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace velnor::bt
