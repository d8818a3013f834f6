#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

TEST(Files, AtomicWriteAppendAndPartialReads) {
  testing::TempHome home;
  auto path = home.root() / "a/b/file.txt";
  ASSERT_TRUE(files::writeAtomically(path, "hello world"));
  EXPECT_EQ(files::read(path), "hello world");
  ASSERT_TRUE(files::writeAtomically(path, "replaced"));
  ASSERT_TRUE(files::append(path, "+more"));
  EXPECT_EQ(files::read(path), "replaced+more");
  EXPECT_EQ(files::readHead(path, 3), "rep");
  EXPECT_EQ(files::readTail(path, 4), "more");
  EXPECT_EQ(files::readTail(path, 1000), "replaced+more");
  auto entries = files::list(home.root() / "a/b");
  ASSERT_EQ(entries.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(entries[0].size, 13u);
  EXPECT_FALSE(files::read(home.root() / "missing"));
  EXPECT_FALSE(files::read(home.root() / "a"));  // a folder
}

TEST(Files, TheFirstWriteRemovesStaleTemporariesLeftByACrash) {
  testing::TempHome home;
  const auto folder = home.root() / "stale";
  const auto path = folder / "AlertHistory.json";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const struct {
    const char* name;
    bool old;
    bool kept;
  } cases[] = {
      {"AlertHistory.json.tmp-0123456789abcdef", true, false},
      {"AlertHistory.json.tmp-fedcba9876543210", false, true},  // maybe another writer's, in flight
      {"AlertHistory.json.tmp-notatemporary!!", true, true},
      {"Other.json.tmp-0123456789abcdef", true, true},
      {"AlertHistory.json.unreadable-20260105_160000", true, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::writeAtomically(folder / c.name, "x"));
    if (c.old) std::filesystem::last_write_time(folder / c.name, old);
  }
  ASSERT_TRUE(files::writeAtomically(path, "[]"));
  for (const auto& c : cases) EXPECT_EQ(files::exists(folder / c.name), c.kept) << c.name;
  EXPECT_EQ(files::read(path), "[]");
}

TEST(Files, MoveAsideKeepsTheOldContents) {
  testing::TempHome home;
  auto path = home.root() / "prefs.json";
  ASSERT_TRUE(files::writeAtomically(path, "{broken"));
  auto aside = files::moveAside(path);
  ASSERT_TRUE(aside);
  EXPECT_FALSE(files::exists(path));
  EXPECT_EQ(files::read(*aside), "{broken");
  ASSERT_TRUE(files::writeAtomically(path, "{again"));
  auto second = files::moveAside(path);
  ASSERT_TRUE(second);
  EXPECT_NE(*aside, *second);
}

}  // namespace
}  // namespace brevants
