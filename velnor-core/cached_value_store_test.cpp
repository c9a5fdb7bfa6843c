/*
 * Tests the persistent map against real files, with a fresh temporary folder for each test.
 * Several cases write the file behind the store's back, call Save and read the text again: whether
 * it survived tells whether Save wrote. An Error is true when something failed, so EXPECT_FALSE
 * around Save, Load or err asserts success. The failure cases cover bad JSON, an unreadable path,
 * a vanished folder, a write cut short and a value JSON cannot hold.
 */
#include "velnor-core/cached_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "velnor-core/testing/temp_dir.h"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using NameCache = CachedValueStore<std::string, std::string>;

void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

using testing::ReadFile;

TEST(CachedValueStore, PathGetsItsEnding) {
  testing::TempDir tmp;
  struct Case {
    std::string given, want;
  };
  // Only an exact lower-case ending of five characters counts: "json" is too short and gains one,
  // while ".json" alone is kept.
  const Case cases[] = {
      {tmp.Join("device_name_cache"), tmp.Join("device_name_cache.json")},
      {tmp.Join("a.json"), tmp.Join("a.json")},
      {tmp.Join("a.JSON"), tmp.Join("a.JSON.json")},
      {"json", "json.json"},
      {".json", ".json"},
  };
  // The last two paths are relative to the working directory. Nothing is created there, since New
  // only reads.
  for (const auto& c : cases) {
    auto [store, err] = NewCachedValueStore<std::string, std::string>(c.given);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(store->GetFilePath(), c.want);
  }
}

TEST(CachedValueStore, MissingFileGivesAnEmptyStoreAndNoFile) {
  testing::TempDir tmp;
  auto [store, err] = NameCache::New(tmp.Join("cache"));
  ASSERT_FALSE(err);
  EXPECT_EQ(store->GetCount(), 0u);
  EXPECT_FALSE(store->Save());  // unchanged: nothing written
  EXPECT_FALSE(fs::exists(tmp.Join("cache.json")));
}

TEST(CachedValueStore, LoadsObjectsAndNull) {
  testing::TempDir tmp;
  // "null" loads as an empty map, just like an object without entries. A Save that wrote would
  // turn "null" and the padded braces into plain "{}", so the comparison below would notice it.
  for (const char* content : {"{}", "null", " {} "}) {
    WriteFile(tmp.Join("c.json"), content);
    auto [store, err] = NameCache::New(tmp.Join("c.json"));
    ASSERT_FALSE(err) << content << ": " << err.Text();
    EXPECT_EQ(store->GetCount(), 0u);
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(ReadFile(tmp.Join("c.json")), content);  // not marked changed
  }
  WriteFile(tmp.Join("c.json"), R"({"AA:BB:CC:DD:EE:FF":"Lush","11:22:33:44:55:66":"Max"})");
  auto [store, err] = NameCache::New(tmp.Join("c.json"));
  ASSERT_FALSE(err);
  EXPECT_EQ(store->GetCount(), 2u);
  EXPECT_EQ(store->Get("AA:BB:CC:DD:EE:FF"), std::make_pair(std::string("Lush"), true));
  EXPECT_EQ(store->Get("00:00:00:00:00:00"), std::make_pair(std::string(), false));
}

TEST(CachedValueStore, BadContentIsAJoinedUnmarshalError) {
  testing::TempDir tmp;
  // In turn: an object cut off, a number where the map wants a string, an array instead of an
  // object, and a second value after the first.
  for (const char* content : {"{", R"({"a":1})", "[]", "{} {}"}) {
    WriteFile(tmp.Join("c.json"), content);
    auto [store, err] = NameCache::New(tmp.Join("c.json"));
    EXPECT_EQ(store, nullptr);
    EXPECT_TRUE(err.Is(ErrCacheUnmarshal)) << content;
    EXPECT_TRUE(err.Is(ErrCacheLoad));
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // codec's own wording after "json: " open.
    EXPECT_EQ(err.Text().rfind("failed to load cache value store\nfailed to unmarshal cache file contents\njson: ", 0),
              0u)
        << err.Text();
  }
}

TEST(CachedValueStore, UnreadableFileIsAnOpenError) {
  testing::TempDir tmp;
  fs::create_directory(tmp.Join("c.json"));  // found, but not readable as a file
  auto [store, err] = NameCache::New(tmp.Join("c.json"));
  // Equality is identity here: Load returns ErrCacheOpen itself, with no detail joined on, unlike
  // the unmarshal case, which needs Is.
  EXPECT_EQ(err, ErrCacheOpen);
  EXPECT_EQ(err.Text(), "failed to load cache value store\nfailed to open cache file");
}

TEST(CachedValueStore, ChangesAndSaves) {
  testing::TempDir tmp;
  std::string path = tmp.Join("c.json");
  auto [store, err] = NameCache::New(path);
  ASSERT_FALSE(err);
  EXPECT_TRUE(store->Add("B", "x<y>&z"));
  EXPECT_TRUE(store->Add("A", "one"));
  EXPECT_FALSE(store->Add("A", "one"));
  EXPECT_FALSE(store->Remove("missing"));
  ASSERT_FALSE(store->Save());
  EXPECT_EQ(ReadFile(path), R"({"A":"one","B":"x\u003cy\u003e\u0026z"})");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the saved file must have mode 0755.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

  // The change mark stays after a save: the next one writes again.
  WriteFile(path, "{}");
  ASSERT_FALSE(store->Save());
  EXPECT_EQ(ReadFile(path), R"({"A":"one","B":"x\u003cy\u003e\u0026z"})");

  // This removal is in memory only. The file still holds both entries, which is why the Load below
  // brings the count back to 2.
  EXPECT_TRUE(store->Remove("B"));
  EXPECT_EQ(store->GetCount(), 1u);

  // Load replaces memory with the file and clears the mark.
  ASSERT_FALSE(store->Load());
  EXPECT_EQ(store->GetCount(), 2u);
  // With the mark cleared by Load, Save returns before writing and this text stays, although the
  // store still holds two entries.
  WriteFile(path, "{}");
  ASSERT_FALSE(store->Save());
  EXPECT_EQ(ReadFile(path), "{}");

  // No temporary files are left beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(CachedValueStore, UnchangedAddOnLoadedStoreWritesNothing) {
  testing::TempDir tmp;
  std::string path = tmp.Join("c.json");
  WriteFile(path, R"({"A":"one"})");
  auto [store, err] = NameCache::New(path);
  ASSERT_FALSE(err);
  EXPECT_FALSE(store->Add("A", "one"));
  // The store does not look at the file again, so this text can stand for "untouched": any write
  // would replace it.
  WriteFile(path, "sentinel");
  ASSERT_FALSE(store->Save());
  EXPECT_EQ(ReadFile(path), "sentinel");
}

TEST(CachedValueStore, FailedWriteKeepsTheOldFileAndTheChanges) {
  testing::TempDir tmp;
  std::string dir = tmp.Join("sub");
  fs::create_directory(dir);
  auto [store, err] = NameCache::New(dir + "/c.json");
  ASSERT_FALSE(err);
  store->Add("A", "one");
  fs::remove_all(dir);  // the folder is gone: nothing can be written there
  // The error joins the fixed write error, itself a join with the save error, and the detail from
  // the file layer. So Is finds both, and the text is checked by its first two lines only.
  Error serr = store->Save();
  EXPECT_TRUE(serr.Is(ErrCacheWrite));
  EXPECT_TRUE(serr.Is(ErrCacheSave));
  EXPECT_EQ(serr.Text().rfind("failed to save cache value store\nfailed to write cache file\n", 0), 0u);
  fs::create_directory(dir);
  EXPECT_FALSE(store->Save());  // still marked changed
  EXPECT_EQ(ReadFile(dir + "/c.json"), R"({"A":"one"})");
}

TEST(CachedValueStore, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  testing::TempDir tmp;
  std::string path = tmp.Join("c.json");
  WriteFile(path, R"({"A":"one"})");
  // The size limit binds a whole process, and once the hard limit is lowered an unprivileged
  // process cannot raise it again. A child therefore takes the limit and reports through its exit
  // status.
  pid_t pid = fork();
  if (pid == 0) {
    // Files may grow to 64 bytes only: the new content cannot be written whole.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto [store, err] = NameCache::New(path);
    // _exit keeps the child from running on into the rest of the test. Status 2 means the load
    // failed, 3 that Save did not give ErrCacheWrite.
    if (err) _exit(2);
    // The keys end in 10 to 29, giving 20 new entries of about 36 bytes each, some 730 bytes in
    // all and far past the limit of 64.
    for (int i = 0; i < 20; i++) store->Add("AA:BB:CC:DD:EE:" + std::to_string(10 + i), "a device name");
    Error serr = store->Save();
    _exit(serr.Is(ErrCacheWrite) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), R"({"A":"one"})");  // never half an object
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // the temporary file is gone too
  auto [store, err] = NameCache::New(path);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(store->Get("A"), std::make_pair(std::string("one"), true));
}

TEST(CachedValueStore, OtherTypes) {
  testing::TempDir tmp;
  auto [store, err] = NewCachedValueStore<int, double>(tmp.Join("n"));
  ASSERT_FALSE(err);
  store->Add(10, 0.5);
  store->Add(9, 1e21);
  ASSERT_FALSE(store->Save());
  // Number keys become strings and are ordered as strings in the file: "10" comes before "9",
  // though the map itself holds 9 first.
  EXPECT_EQ(ReadFile(tmp.Join("n.json")), R"({"10":0.5,"9":1e+21})");
  // JSON has no NaN, so encoding fails before the file is touched and a second store still loads
  // the earlier content.
  store->Add(1, std::nan(""));
  Error serr = store->Save();
  EXPECT_TRUE(serr.Is(ErrCacheMarshal));
  auto [again, err2] = NewCachedValueStore<int, double>(tmp.Join("n"));
  ASSERT_FALSE(err2);
  EXPECT_EQ(again->Get(9), std::make_pair(1e21, true));
}

}  // namespace
}  // namespace velnor
