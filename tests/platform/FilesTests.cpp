#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <fmt/format.h>

#include "platform/Files.h"
#include "support/PipeWatchdog.h"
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

// A store file that is a symbolic link (a dotfile manager's, say) keeps being one: a write
// replaces the file the link names, and a kept copy sits beside that file.
TEST(Files, WritesThroughASymbolicLinkReplaceItsTargetAndKeepTheLink) {
  namespace fs = std::filesystem;
  testing::TempHome home;
  const fs::path folder = home.root() / "config";
  const fs::path dotfiles = home.root() / "dotfiles";
  fs::create_directories(folder);
  const struct {
    const char* name;
    fs::path target;  // where the file lives
    fs::path link;    // what the link at the path says
    fs::path hop;     // a second link the first goes through, when not empty
  } cases[] = {
      {"absolute", dotfiles / "a.json", dotfiles / "a.json", {}},
      {"relative", dotfiles / "b.json", "../dotfiles/b.json", {}},
      {"through a second link", dotfiles / "c.json", dotfiles / "c-hop.json", "c.json"},
      {"to a file still missing", dotfiles / "new/d.json", dotfiles / "new/d.json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / (std::string(c.name) + ".json");
    if (c.name != std::string("to a file still missing")) {
      ASSERT_TRUE(files::writeAtomically(c.target, "old"));
    }
    if (!c.hop.empty()) fs::create_symlink(c.hop, dotfiles / "c-hop.json");
    fs::create_symlink(c.link, path);

    ASSERT_TRUE(files::writeAtomically(path, "new"));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), c.link);
    EXPECT_EQ(files::read(c.target), "new");
    const auto kept = files::keepCopyAside(path, "as read");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(fs::equivalent(kept->parent_path(), c.target.parent_path())) << *kept;
    EXPECT_EQ(files::read(*kept), "as read");

    const auto aside = files::moveAside(path);
    ASSERT_TRUE(aside);
    EXPECT_TRUE(fs::equivalent(aside->parent_path(), c.target.parent_path())) << *aside;
    EXPECT_EQ(files::read(*aside), "new");
    EXPECT_TRUE(fs::is_symlink(path));
    ASSERT_TRUE(files::writeAtomically(path, "again"));
    EXPECT_EQ(files::read(c.target), "again");
    EXPECT_TRUE(fs::is_symlink(path));
  }
  // No temporary is left anywhere, and nothing but the links sits beside them.
  for (const auto& entry : fs::recursive_directory_iterator(home.root()))
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_TRUE(entry.is_symlink()) << entry.path();
}

TEST(Files, ALinkThatLoopsIsAFailedWriteNotAReplacedLink) {
  namespace fs = std::filesystem;
  testing::TempHome home;
  const fs::path path = home.root() / "loop.json";
  fs::create_symlink("other.json", path);
  fs::create_symlink("loop.json", home.root() / "other.json");
  const auto written = files::writeAtomically(path, "new");
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(fs::read_symlink(path), "other.json");
  EXPECT_FALSE(files::keepCopyAside(path, "x"));
  EXPECT_FALSE(files::moveAside(path));
  EXPECT_EQ(fs::read_symlink(path), "other.json");
}

// What sits at a file's path and is no regular file is never waited on: a named pipe would hold an
// open or a read until a writer came, for ever at a launch. Each read refuses it and says so in
// one console line; each append refuses it with the reason for its caller. A regular file reached
// through a link still reads.
TEST(Files, WhatIsNoRegularFileIsRefusedWithoutWaitingOnIt) {
  namespace fs = std::filesystem;
  testing::TempHome home;
  const fs::path pipe = home.root() / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(home.root() / "folder.json");
  fs::create_symlink(pipe, home.root() / "link-to-pipe.json");
  fs::create_symlink("/dev/null", home.root() / "link-to-device.json");
  ASSERT_TRUE(files::writeAtomically(home.root() / "plain.json", "plain"));
  fs::create_symlink("plain.json", home.root() / "link-to-plain.json");
  const struct {
    const char* name;
    const char* kind;
  } places[] = {
      {"pipe.json", "a named pipe"},
      {"folder.json", "a folder"},
      {"link-to-pipe.json", "a named pipe"},
      {"link-to-device.json", "a device"},
  };
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> succeeds;
    bool says;  // a line on the console; else the reason goes back to the caller
  } operations[] = {
      {"read", [](const fs::path& p) { return files::read(p).has_value(); }, true},
      {"readHead", [](const fs::path& p) { return files::readHead(p, 4).has_value(); }, true},
      {"readTail", [](const fs::path& p) { return files::readTail(p, 4).has_value(); }, true},
      {"append",
       [](const fs::path& p) {
         const auto appended = files::append(p, "x");
         return appended || appended.error().find("is not a regular file") == std::string::npos;
       },
       false},
      {"appendLine",
       [](const fs::path& p) {
         const auto appended = files::appendLine(p, "x");
         return appended || appended.error().find("is not a regular file") == std::string::npos;
       },
       false},
  };
  testing::PipeWatchdog watchdog(pipe);
  for (const auto& place : places) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(std::string(place.name) + " " + operation.name);
      const fs::path path = home.root() / place.name;
      testing::ConsoleCapture console;
      EXPECT_FALSE(operation.succeeds(path));
      if (operation.says)
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{fmt::format("⚠️ {} is not a regular file ({}); it is not read",
                                                       path.string(), place.kind)});
      else
        EXPECT_TRUE(console.lines().empty()) << console.text();
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(home.root() / "folder.json"));
  EXPECT_EQ(files::read(home.root() / "link-to-plain.json"), "plain");
  EXPECT_EQ(files::readTail(home.root() / "link-to-plain.json", 3), "ain");
  EXPECT_TRUE(files::append(home.root() / "link-to-plain.json", "+"));
  EXPECT_EQ(files::read(home.root() / "plain.json"), "plain+");
}

}  // namespace
}  // namespace brevants
