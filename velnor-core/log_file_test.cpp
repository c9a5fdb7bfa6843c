#include "velnor-core/log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include "velnor-core/folders.h"
#include "velnor-core/testing/temp_dir.h"

namespace velnor {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, size_t size, char fill) {
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

using testing::ReadFile;

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }
  std::string saved_;
};

Clock::wall_time_point At(int year, int mon, int day, int h, int m, int s) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

using LogLine = UtcZone;

TEST_F(LogLine, TimeInRfc850AndCleanedText) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"  a\nb\n  ", "Saturday, 26-Dec-26 02:05:07 UTC: a; b\n"},
      {"x\r\ny", "Saturday, 26-Dec-26 02:05:07 UTC: x\r; y\n"},  // only "\n" is replaced
      {"\t\n", "Saturday, 26-Dec-26 02:05:07 UTC: \n"},
      {"a\n\nb", "Saturday, 26-Dec-26 02:05:07 UTC: a; ; b\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLogLine({At(2026, 12, 26, 2, 5, 7), c.text, {}}), c.want);
  }
  EXPECT_EQ(FormatLogLine({At(2007, 1, 1, 23, 59, 0), "m", {}}), "Monday, 01-Jan-07 23:59:00 UTC: m\n");
}

TEST(LogFileRotation, MovesOnlyFilesAboveTheLimit) {
  struct Case {
    int64_t size;
    bool old_copy;
    bool rotated;
  };
  const Case cases[] = {
      {kLogRotateSize + 1, true, true},
      {kLogRotateSize + 1, false, true},  // no older copy: still rotates
      {kLogRotateSize, true, false},
      {10, false, false},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    std::string path = tmp.Join("velnorflux.x.log");
    WriteFile(path, static_cast<size_t>(c.size), 'n');
    if (c.old_copy) WriteFile(path + ".1", 3, 'o');
    auto [file, err] = OpenRotatedLogFile(path);
    ASSERT_FALSE(err) << err.Text();
    ASSERT_FALSE(file->Write("line\n"));
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(path + ".1"), static_cast<uintmax_t>(c.size));
      EXPECT_EQ(ReadFile(path), "line\n");
    } else {
      EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(c.size) + 5);
      EXPECT_EQ(fs::exists(path + ".1"), c.old_copy);
    }
  }
}

TEST(LogFileRotation, NewFileHasOwnerOnlyMode) {
  testing::TempDir tmp;
  SetApplicationRootDir(tmp.Path());
  auto file = GetLogFile("chrome_native_bt_host");
  std::string path = tmp.Path() + "/Core Services/var/log/velnorflux.chrome_native_bt_host.log";
  EXPECT_EQ(file->Path(), path);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  WriteLogMessageToFile({std::chrono::system_clock::now(), "hello", {}}, file.get());
  WriteLogMessageToFile({std::chrono::system_clock::now(), "dropped", {}}, nullptr);
  EXPECT_NE(ReadFile(path).find(": hello\n"), std::string::npos);
  SetApplicationRootDir("");
}

TEST(LogFileRotationDeathTest, AnUnopenableFileEndsWithStatusOne) {
  testing::TempDir tmp;
  fs::create_directory(tmp.Join("dir.log"));
  EXPECT_EXIT(MaybeRotateLogFile(tmp.Join("dir.log")), ::testing::ExitedWithCode(1), "open .*dir.log");
}

}  // namespace
}  // namespace velnor
