#include "nativemessaging/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace velnor::nativemessaging {
namespace {

TEST(Stream, ReadFullJoinsPiecesAndTellsEndsApart) {
  MemoryReader r("abcdef", 1);
  uint8_t buf[4];
  EXPECT_FALSE(ReadFull(r, buf, 4));
  EXPECT_EQ(std::string(buf, buf + 4), "abcd");
  EXPECT_EQ(ReadFull(r, buf, 4), ErrUnexpectedEOF);
  EXPECT_EQ(ReadFull(r, buf, 4), ErrEOF);
}

TEST(Stream, BufferedReaderServesSmallAndLargeReads) {
  std::string data;
  for (int i = 0; i < 10000; i++) data += static_cast<char>('a' + i % 26);
  MemoryReader inner(data, 700);
  BufferedReader r(inner, 2048);
  std::string got;
  uint8_t small[3];
  ASSERT_FALSE(ReadFull(r, small, 3));
  got.append(small, small + 3);
  std::string big(5000, '\0');
  ASSERT_FALSE(ReadFull(r, reinterpret_cast<uint8_t*>(big.data()), big.size()));
  got += big;
  auto [rest, err] = ReadAll(r);
  ASSERT_FALSE(err);
  got += rest;
  EXPECT_EQ(got, data);
}

TEST(Stream, FdWriterReportsAClosedPipeAsClosed) {
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FdWriter w(fds[1]);
  auto [n, err] = w.Write(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_NE(err.Text().find("closed"), std::string::npos) << err.Text();
  close(fds[1]);

  FdWriter bad(fds[1]);  // now a closed descriptor
  auto [n2, err2] = bad.Write(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_NE(err2.Text().find("closed"), std::string::npos) << err2.Text();
}

TEST(Stream, FdReaderGivesEOFAtTheEndOfAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "hi", 2), 2);
  close(fds[1]);
  FdReader r(fds[0]);
  auto [all, err] = ReadAll(r);
  EXPECT_FALSE(err);
  EXPECT_EQ(all, "hi");
  uint8_t b;
  EXPECT_EQ(r.Read(&b, 1).second, ErrEOF);
  close(fds[0]);
}

}  // namespace
}  // namespace velnor::nativemessaging
