/*
 * Compares the two encoders' output with fixed byte strings, then parses encoded linear commands
 * back through the generated schema. The byte tests pin the wire format itself, and the read-back
 * test shows which field each number landed in. The last test checks the schema lookup.
 */
#include "handyplug/handyplug.h"

#include <gtest/gtest.h>

#include <string>

#include "velnor-proto/handyplug/handyplug.pb.h"

namespace velnor::handyplug {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HandyplugTest, SessionCommand) { EXPECT_EQ(GetHandyInitialiser(), (Bytes{0x52, 0x03, 0xA2, 0x01, 0x00})); }

TEST(HandyplugTest, LinearCommandBytes) {
  struct Case {
    uint32_t duration;
    double position;
    Bytes bytes;
  };
  for (const Case& c : {
           // 0x9A 0x19 is the tag of field 403 with a length, and 0xE8 0x07 is 0x68 + 7 * 128 =
           // 1000. Fields equal to zero are not written, so both indexes and position 0.0 leave no
           // bytes.
           Case{1000, 0.0, {0x0A, 0x0A, 0x9A, 0x19, 0x07, 0x08, 0x02, 0x1A, 0x03, 0x10, 0xE8, 0x07}},
           Case{300, 0.6, {0x0A, 0x13, 0x9A, 0x19, 0x10, 0x08, 0x02, 0x1A, 0x0C, 0x10, 0xAC, 0x02,
                           0x19, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xE3, 0x3F}},
       }) {
    EXPECT_EQ(GetHandyLinearCommand(c.duration, c.position), c.bytes) << c.duration << " " << c.position;
  }
}

// What the bytes say, read back with the same schema.
TEST(HandyplugTest, LinearCommandReadsBack) {
  // The largest uint32 takes the longest varint, five bytes; a zero duration is left out and must
  // still read back as zero.
  for (auto [duration, position] : {std::pair{557u, 1.0}, std::pair{0u, 0.25}, std::pair{4294967295u, 0.0}}) {
    Bytes bytes = GetHandyLinearCommand(duration, position);
    ::handyplug::Payload payload;
    ASSERT_TRUE(payload.ParseFromString(std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(payload.messages_size(), 1);
    ASSERT_TRUE(payload.messages(0).has_linearcmd());
    const auto& command = payload.messages(0).linearcmd();
    EXPECT_EQ(command.id(), 2u);
    EXPECT_EQ(command.deviceindex(), 0u);
    ASSERT_EQ(command.vectors_size(), 1);
    EXPECT_EQ(command.vectors(0).index(), 0u);
    EXPECT_EQ(command.vectors(0).duration(), duration);
    EXPECT_EQ(command.vectors(0).position(), position);
  }
}

TEST(HandyplugTest, SchemasAreRegistered) { EXPECT_FALSE(RegisterSchemas()); }

}  // namespace
}  // namespace velnor::handyplug
