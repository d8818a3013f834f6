/*
 * Exercises a lock on a file path across processes, within one process and against paths where no
 * lock file can be opened. A forked child takes the lock and reports through a pipe, so the parent
 * tests refusal only once the lock is held. Refusals are told apart by their error: heldElsewhere
 * for a living holder, notAFile for something else at the path, and a plain reason for an unusable
 * folder. Each test works under its own TempHome.
 */
#include "platform/ExclusiveFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

// A child process that holds the lock on `file` until it is killed.
pid_t holdInChild(const fs::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    // The loop below does not end, so this lock's destructor does not run; the lock goes only when
    // the process dies.
    auto lock = ExclusiveFileLock::acquire(file);
    const char byte = lock ? 1 : 0;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent's write end is closed by now, so a child that dies before writing gives end of file
  // here instead of a hang, and the result is -1.
  const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  return held ? child : -1;
}

void killHard(pid_t child) {
  ::kill(child, SIGKILL);
  // SIGKILL takes effect asynchronously. Waiting reaps the child and ensures its descriptors are
  // closed before the caller tries the lock again.
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(ExclusiveFileLock, AnotherProcessIsRefusedWhileTheHolderLivesAndNotAfterItIsKilled) {
  testing::TempHome home;
  const fs::path file = home.dataHome() / "Brevants" / "instance.lock";
  const fs::path elsewhere = home.root() / "another/share/Brevants/instance.lock";
  const pid_t holder = holdInChild(file);
  ASSERT_GT(holder, 0);

  const auto refused = ExclusiveFileLock::acquire(file);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().heldElsewhere);
  EXPECT_TRUE(ExclusiveFileLock::acquire(elsewhere)) << "another folder has a lock of its own";

  killHard(holder);
  // The leftover file alone must not count as a holder, so the acquire below succeeds on it.
  ASSERT_TRUE(fs::exists(file)) << "kill -9 leaves the file behind";
  const auto next = ExclusiveFileLock::acquire(file);
  ASSERT_TRUE(next) << next.error().reason;
  // The new holder refuses the next one in turn, within this process too.
  const auto again = ExclusiveFileLock::acquire(file);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().heldElsewhere);
}

TEST(ExclusiveFileLock, ReleasingTheLockLetsTheNextHolderIn) {
  testing::TempHome home;
  const fs::path file = home.dataHome() / "Brevants" / "instance.lock";
  {
    auto first = ExclusiveFileLock::acquire(file);
    ASSERT_TRUE(first);
    auto moved = std::move(*first);
    // Ownership has to survive the move: `moved` now holds the lock, and the closing brace
    // releases it.
    EXPECT_FALSE(ExclusiveFileLock::acquire(file));
  }
  EXPECT_TRUE(ExclusiveFileLock::acquire(file));
}

TEST(ExclusiveFileLock, AFolderThatCannotHoldTheFileIsAReasonNotAHolder) {
  testing::TempHome home;
  // A regular file stands where the lock's parent folder would be, so the path below it cannot be
  // created.
  ASSERT_TRUE(files::writeAtomically(home.root() / "plain", "x"));
  const auto refused = ExclusiveFileLock::acquire(home.root() / "plain" / "instance.lock");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().heldElsewhere);
  EXPECT_FALSE(refused.error().reason.empty());
}

// Whatever else sits at the lock's path is refused at once and left as it was: a pipe in particular
// is never waited on (opening it for reading would wait for a writer).
TEST(ExclusiveFileLock, WhatIsNotARegularFileIsRefusedAtOnceAndLeftAlone) {
  testing::TempHome home;
  const fs::path folder = home.dataHome() / "Brevants";
  fs::create_directories(folder);
  ASSERT_TRUE(files::writeAtomically(home.root() / "elsewhere", "kept"));
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> make;
    fs::file_type type;
  } cases[] = {
      {"a pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, fs::file_type::fifo},
      {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, fs::file_type::directory},
      {"a link to a file",
       [&](const fs::path& p) {
         fs::create_symlink(home.root() / "elsewhere", p);
         return true;
       },
       fs::file_type::symlink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / "instance.lock";
    fs::remove_all(file);
    ASSERT_TRUE(c.make(file));
    // A separate thread lets the test time out on a blocked open. It uses `file` by reference, so
    // both branches below finish the attempt before the iteration ends.
    auto attempt = std::async(std::launch::async, [&] { return ExclusiveFileLock::acquire(file); });
    if (attempt.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Hung on the pipe: a writer lets the open return, so the test can end.
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      attempt.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the lock waited on what sits at its path";
      continue;
    }
    const auto refused = attempt.get();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().notAFile);
    EXPECT_FALSE(refused.error().heldElsewhere);
    // symlink_status does not follow links, so a link replaced by a regular file would show here.
    EXPECT_EQ(fs::symlink_status(file).type(), c.type);
  }
  EXPECT_EQ(files::read(home.root() / "elsewhere"), "kept");
}

}  // namespace
}  // namespace brevants
