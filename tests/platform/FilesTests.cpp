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
