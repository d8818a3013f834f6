/*
 * Checks where the base folders are looked for as the environment changes. Each test first gets a
 * temporary home, then changes single variables through a scoped object that puts the old value
 * back, so the rows of the table do not affect one another.
 */
#include "platform/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

// Sets or clears one variable for the scope; TempHome restores HOME and the XDG folders.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change, since setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(XdgFoldersTest, BaseFoldersFollowTheVariablesWithHomeFallbacks) {
  testing::TempHome home;
  struct Case {
    const char* name;
    std::optional<std::string> config, data, runtime;
    fs::path expectedConfig, expectedData;
    std::optional<fs::path> expectedRuntime;
  };
  // An empty or relative value counts as unset. Config and data then fall back to folders below
  // the home, while the runtime folder has no fallback.
  const Case cases[] = {
      {"set", "/srv/conf", "/srv/data", "/run/user/7", "/srv/conf", "/srv/data", "/run/user/7"},
      {"unset", std::nullopt, std::nullopt, std::nullopt, home.root() / ".config",
       home.root() / ".local" / "share", std::nullopt},
      {"empty", "", "", "", home.root() / ".config", home.root() / ".local" / "share", std::nullopt},
      {"relative is ignored", "conf", "data/dir", "run", home.root() / ".config",
       home.root() / ".local" / "share", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable config("XDG_CONFIG_HOME", c.config);
    ScopedVariable data("XDG_DATA_HOME", c.data);
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(configHome(), c.expectedConfig);
    EXPECT_EQ(dataHome(), c.expectedData);
    EXPECT_EQ(runtimeFolder(), c.expectedRuntime);
  }
}

TEST(XdgFoldersTest, WithoutHomeTheAccountsHomeIsUsed) {
  testing::TempHome home;
  EXPECT_EQ(homeFolder(), home.root());
  ScopedVariable unset("HOME", std::nullopt);
  EXPECT_FALSE(homeFolder().empty());
  EXPECT_TRUE(homeFolder().is_absolute());
  // Destroyed before `unset`, so HOME is first cleared again and then gets the temporary home
  // back.
  ScopedVariable empty("HOME", "");
  EXPECT_TRUE(homeFolder().is_absolute());
}

}  // namespace
}  // namespace brevants
