#include "velnor-core/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "velnor-core/testing/temp_dir.h"

namespace velnor {
namespace {

namespace fs = std::filesystem;

TEST(Folders, DefaultRootFollowsXdgElseHome) {
  SetApplicationRootDir("");
  std::string saved_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/data/x/", 1);
  EXPECT_EQ(GetApplicationRootDir(), "/data/x/Velnor");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(GetApplicationRootDir(), "/home/u/.local/share/Velnor");
  if (!saved_xdg.empty()) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(Folders, GettersMakeTheTreeBelowTheRoot) {
  testing::TempDir tmp;
  std::string root = tmp.Join("Velnor");
  SetApplicationRootDir(root);
  EXPECT_EQ(GetApplicationRootDir(), root);
  EXPECT_FALSE(fs::exists(root));  // the root getter makes nothing
  EXPECT_EQ(GetWorkDir(), root + "/Core Services/var");
  EXPECT_TRUE(fs::is_directory(root + "/Core Services/var"));
  EXPECT_EQ(GetLogDir(), root + "/Core Services/var/log");
  EXPECT_EQ(GetLibDir(), root + "/Core Services/lib");
  EXPECT_TRUE(fs::is_directory(root + "/Core Services/var/log"));
  EXPECT_TRUE(fs::is_directory(root + "/Core Services/lib"));
  SetApplicationRootDir("");
}

TEST(FoldersDeathTest, AFolderThatCannotBeMadeEndsWithStatusOne) {
  testing::TempDir tmp;
  std::string blocker = tmp.Join("file");
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EXIT(MakeDir(blocker + "/sub"), ::testing::ExitedWithCode(1), "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} mkdir ");
}

}  // namespace
}  // namespace velnor
