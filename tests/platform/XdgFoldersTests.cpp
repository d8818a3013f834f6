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
  const char* name_;
  std::optional<std::string> old_;
};

TEST(XdgFoldersTest, BaseFoldersFollowTheVariablesWithHomeFallbacks) {
  testing::TempHome home;
  struct Case {
    const char* name;
    std::optional<std::string> config, data;
    fs::path expectedConfig, expectedData;
  };
  const Case cases[] = {
      {"set", "/srv/conf", "/srv/data", "/srv/conf", "/srv/data"},
      {"unset", std::nullopt, std::nullopt, home.root() / ".config", home.root() / ".local" / "share"},
      {"empty", "", "", home.root() / ".config", home.root() / ".local" / "share"},
      {"relative is ignored", "conf", "data/dir", home.root() / ".config", home.root() / ".local" / "share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable config("XDG_CONFIG_HOME", c.config);
    ScopedVariable data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(configHome(), c.expectedConfig);
    EXPECT_EQ(dataHome(), c.expectedData);
  }
}

TEST(XdgFoldersTest, WithoutHomeTheAccountsHomeIsUsed) {
  testing::TempHome home;
  EXPECT_EQ(homeFolder(), home.root());
  ScopedVariable unset("HOME", std::nullopt);
  EXPECT_FALSE(homeFolder().empty());
  EXPECT_TRUE(homeFolder().is_absolute());
  ScopedVariable empty("HOME", "");
  EXPECT_TRUE(homeFolder().is_absolute());
}

}  // namespace
}  // namespace brevants
