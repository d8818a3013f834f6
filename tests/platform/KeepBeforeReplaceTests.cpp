#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/KeepBeforeReplace.h"
#include "support/KeptAside.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

constexpr const char* kLeftOut = "Store held records that could not be read";

// The copy holds the bytes the load read, whatever the file holds by the time of the write, and
// it is made once: every later write goes ahead at once.
TEST(KeepBeforeReplace, TheBytesAsReadAreKeptOnceBeforeTheFirstWriteThatReplacesThem) {
  testing::TempHome home;
  const auto path = home.root() / "store.json";
  const std::string read("[{\"a\":1},\0\xff\xfe,\r\n]", 17);
  ASSERT_TRUE(files::writeAtomically(path, "written by someone else since"));
  testing::ConsoleCapture console;
  KeepBeforeReplace keep(kLeftOut);
  EXPECT_FALSE(keep.beforeReplacing(path));  // nothing was left out
  keep.loadLeftRecordsOut(path, read);
  EXPECT_FALSE(keep.beforeReplacing(home.root() / "other.json"));  // leaves the file read alone
  EXPECT_TRUE(testing::keptAsideCopies(path).empty());
  for (int write = 0; write < 3; ++write) EXPECT_FALSE(keep.beforeReplacing(path));
  const auto kept = testing::keptAsideCopies(path);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(files::read(kept[0]), read);
  EXPECT_EQ(files::read(path), "written by someone else since");
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{std::string("⚠️ ") + kLeftOut + "; kept as " + kept[0].string()});
}

// A copy kept earlier, by this process or another, is never written over.
TEST(KeepBeforeReplace, AnEarlierCopyIsNeverWrittenOver) {
  testing::TempHome home;
  const auto path = home.root() / "store.json";
  const auto earlier = path.string() + files::unreadableSuffix(0);
  ASSERT_TRUE(files::writeAtomically(earlier, "earlier"));
  testing::ConsoleCapture console;
  std::vector<std::string> loads = {"first load", "second load"};
  for (const auto& contents : loads) {
    KeepBeforeReplace keep(kLeftOut);
    keep.loadLeftRecordsOut(path, contents);
    EXPECT_FALSE(keep.beforeReplacing(path));
  }
  std::vector<std::string> kept;
  for (const auto& copy : testing::keptAsideCopies(path)) kept.push_back(*files::read(copy));
  loads.push_back("earlier");
  std::sort(kept.begin(), kept.end());
  std::sort(loads.begin(), loads.end());
  EXPECT_EQ(kept, loads);
  EXPECT_EQ(files::read(earlier), "earlier");
}

// Without the copy the write must not go ahead, at every try, and nothing half-made is left.
TEST(KeepBeforeReplace, ACopyThatCannotBeMadeHoldsBackEveryWrite) {
  testing::TempHome home;
  // A name that fits a folder entry only without the kept copy's ending.
  const auto folder = home.root() / "keep";
  std::filesystem::create_directories(folder);
  const auto path = folder / (std::string(240, 's') + ".json");
  testing::ConsoleCapture console;
  KeepBeforeReplace keep(kLeftOut);
  keep.loadLeftRecordsOut(path, "[1,x]");
  for (int write = 0; write < 2; ++write) {
    const auto refused = keep.beforeReplacing(path);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("no copy of it could be kept aside"), std::string::npos) << *refused;
  }
  EXPECT_TRUE(files::list(folder).empty());
  EXPECT_TRUE(console.lines().empty());
}

}  // namespace
}  // namespace brevants
