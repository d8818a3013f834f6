/*
 * Checks how stored JSON values are read back as typed preferences and how the file-backed store
 * treats its file. The typed readings run against an in-memory store, so they test conversion
 * without any disk. The file tests work in a temporary home, usually writing through one store and
 * then opening a second one on the same path, which can know only what reached the file. They also
 * cover damaged files, symbolic links and relative config paths, where existing data has to
 * survive. The last test covers swapping the process-wide store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Files.h"
#include "platform/JsonFilePreferences.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::InMemoryPreferences;
using json = nlohmann::json;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The integer limits are the expected results where a stored number or text is too large for
// int64_t.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ReadingCase {
  // Becomes part of the generated test name, so it must be unique and made of letters and digits.
  const char* name;
  json stored;
  int64_t integer;
  // Empty for booleans, texts and containers as well as for NaN and infinity, while integer and
  // boolean have no absent form and fall back to 0 and false.
  std::optional<double> number;
  bool boolean;
};

class TypedReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TypedReadings, ReadEveryStoredFormWithoutSurprises) {
  const auto& c = GetParam();
  InMemoryPreferences prefs;
  prefs.set("k", c.stored);
  EXPECT_EQ(prefs.integer("k"), c.integer);
  EXPECT_EQ(prefs.number("k"), c.number);
  EXPECT_EQ(prefs.boolean("k"), c.boolean);
}

// Doubles are cut toward zero, so -7.9 reads as -7, and values out of range stop at the nearest
// limit. The value 9223372036854775808 is one more than the largest int64_t, where a plain cast
// would be undefined. Text counts as an integer only if it is whole: "12" gives 12, but "12.5"
// gives 0 and not 12. As a boolean "YES" is true, while "12" is false.
INSTANTIATE_TEST_SUITE_P(
    Preferences, TypedReadings,
    ::testing::Values(ReadingCase{"integer", json(42), 42, 42.0, true},
                      ReadingCase{"negativeDouble", json(-7.9), -7, -7.9, true},
                      ReadingCase{"hugeDouble", json(1e300), kMax, 1e300, true},
                      ReadingCase{"hugeNegativeDouble", json(-1e300), kMin, -1e300, true},
                      ReadingCase{"twoToThe63", json(9223372036854775808.0), kMax, 9223372036854775808.0,
                                  true},
                      ReadingCase{"bigUnsigned", json(std::numeric_limits<uint64_t>::max()), kMax,
                                  18446744073709551615.0, true},
                      ReadingCase{"infinity", json(kInf), 0, std::nullopt, false},
                      ReadingCase{"nan", json(kNaN), 0, std::nullopt, false},
                      ReadingCase{"true", json(true), 1, std::nullopt, true},
                      ReadingCase{"false", json(false), 0, std::nullopt, false},
                      ReadingCase{"wholeText", json("12"), 12, std::nullopt, false},
                      ReadingCase{"hugeText", json("-99999999999999999999999"), kMin, std::nullopt, false},
                      ReadingCase{"fractionText", json("12.5"), 0, std::nullopt, false},
                      ReadingCase{"wordText", json("abc"), 0, std::nullopt, false},
                      ReadingCase{"yesText", json("YES"), 0, std::nullopt, true},
                      ReadingCase{"list", json::array({1, 2}), 0, std::nullopt, false},
                      ReadingCase{"dictionary", json::object({{"a", 1}}), 0, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller cannot tell a missing key from a stored 0 or false through integer, boolean or
// doubleValue; the optional readings can.
TEST(Preferences, AbsentKeysReadAsTheirEmptyForms) {
  InMemoryPreferences prefs;
  EXPECT_EQ(prefs.integer("none"), 0);
  EXPECT_FALSE(prefs.number("none"));
  EXPECT_FALSE(prefs.boolean("none"));
  EXPECT_FALSE(prefs.string("none"));
  EXPECT_FALSE(prefs.stringList("none"));
  EXPECT_FALSE(prefs.dictionary("none"));
  EXPECT_EQ(prefs.doubleValue("none"), 0);
}

TEST(Preferences, ListsKeepTheirTypedMembersAndWrongKindsReadAbsent) {
  InMemoryPreferences prefs;
  prefs.set("mixed", json::array({"5m", 3, "1h", nullptr, 4.0, 4.5, true, kNaN}));
  prefs.set("text", json("5m"));
  EXPECT_EQ(prefs.stringList("mixed"), (std::vector<std::string>{"5m", "1h"}));
  // A double counts if it is whole, so 4.0 becomes 4 and 4.5 is dropped. The boolean is dropped
  // too, although integer() reads a lone true as 1.
  EXPECT_EQ(prefs.integerList("mixed"), (std::vector<int64_t>{3, 4}));
  EXPECT_FALSE(prefs.stringList("text"));
  EXPECT_FALSE(prefs.integerList("text"));
  EXPECT_FALSE(prefs.dictionary("text"));
  EXPECT_EQ(prefs.string("text"), "5m");
  EXPECT_FALSE(prefs.string("mixed"));
  // doubleValue parses text, but only as a whole: "5m" gives 0 and not 5, while "2.5" below gives
  // 2.5.
  EXPECT_EQ(prefs.doubleValue("text"), 0);
  prefs.set("numericText", json("2.5"));
  EXPECT_EQ(prefs.doubleValue("numericText"), 2.5);
}

class JsonFilePreferencesTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Must stay declared after home: members are initialised in order, and the default path depends
  // on the config home that is set at that moment.
  std::filesystem::path path = JsonFilePreferences::defaultPath();
};

TEST_F(JsonFilePreferencesTest, LivesUnderTheConfigHome) {
  EXPECT_EQ(path, home.configHome() / "Brevants" / "preferences.json");
}

// JSON text keeps 5 and 5.0 apart only if the double is written with its fraction, so the kinds
// are checked after a reread and not just the values.
TEST_F(JsonFilePreferencesTest, RoundTripKeepsIntegersAndDoublesApartAndRemovesKeys) {
  {
    JsonFilePreferences prefs(path);
    prefs.set("int", json(5));
    prefs.set("double", json(5.0));
    prefs.set("list", json::array({"AAPL", "BRK.B"}));
    prefs.set("gone", json(true));
    prefs.remove("gone");
  }
  JsonFilePreferences reread(path);
  ASSERT_TRUE(reread.object("int"));
  EXPECT_TRUE(reread.object("int")->is_number_integer());
  EXPECT_TRUE(reread.object("double")->is_number_float());
  EXPECT_EQ(reread.stringList("list"), (std::vector<std::string>{"AAPL", "BRK.B"}));
  EXPECT_FALSE(reread.object("gone"));
}

// An empty optional in the batch stands for removing that key. The second store opens while the
// first is still alive, so the batch must be on disk when setMany returns, not just when the store
// is destroyed.
TEST_F(JsonFilePreferencesTest, BatchLandsInOneWriteAndNonFiniteNumbersComeBackAbsent) {
  JsonFilePreferences prefs(path);
  prefs.setMany({{"a", json(1)}, {"b", json(kNaN)}, {"c", json("x")}, {"d", std::nullopt}});
  JsonFilePreferences reread(path);
  EXPECT_EQ(reread.integer("a"), 1);
  EXPECT_FALSE(reread.object("b"));
  EXPECT_EQ(reread.string("c"), "x");
}

// JSON has no form for NaN or infinity, and the library writes them as null. The store therefore
// has to drop them when they are set; otherwise the running program and the next start would see
// different values.
TEST_F(JsonFilePreferencesTest, NonFiniteNumbersReadTheSameBeforeAndAfterARestart) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    json value;
  } cases[] = {
      {"NaN", json(kNaN)},
      {"infinity", json(inf)},
      {"minus infinity", json(-inf)},
      {"inside a list", json::array({1.0, inf})},
      {"inside a dictionary", json::object({{"x", json::array({kNaN})}})},
  };
  JsonFilePreferences prefs(path);
  for (const auto& c : cases) {
    prefs.set(c.name, json(1.5));  // an older value must not survive either
    prefs.set(c.name, c.value);
  }
  JsonFilePreferences reread(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prefs.object(c.name), reread.object(c.name));
  }
  EXPECT_FALSE(prefs.object("NaN"));
  EXPECT_FALSE(prefs.object("minus infinity"));
  EXPECT_EQ(prefs.object("inside a list"), json::array({1.0}));  // only the member goes
  // The emptied list stays under its key, as removal stops at the non-finite member itself.
  EXPECT_EQ(prefs.object("inside a dictionary"), json::object({{"x", json::array()}}));
  EXPECT_EQ(files::read(path)->find("null"), std::string::npos);
}

// The bytes ff and fe never occur in UTF-8, and by default the JSON library throws when it writes
// such text. The test asks that the other key survives and that some string comes back, not which
// one.
TEST_F(JsonFilePreferencesTest, TextThatIsNotUtf8IsSavedWithoutAborting) {
  JsonFilePreferences prefs(path);
  prefs.set("bad", json(std::string("A\xff\xfe")));
  prefs.set("good", json(1));
  JsonFilePreferences reread(path);
  EXPECT_EQ(reread.integer("good"), 1);
  EXPECT_TRUE(reread.string("bad"));
}

// Valid JSON is not enough: a list or a bare text parses, yet counts as damaged because the top
// level must be an object.
TEST_F(JsonFilePreferencesTest, DamagedFileIsMovedAsideBeforeAnythingIsWritten) {
  for (const char* damaged : {"{\"trading_x\": 1,", "[1, 2, 3]", "\"text\"", "\xff\xfe garbage"}) {
    SCOPED_TRACE(damaged);
    // A new home for each round keeps files moved aside earlier out of this one, so the path is
    // asked for again.
    testing::TempHome fresh;
    auto file = JsonFilePreferences::defaultPath();
    ASSERT_TRUE(files::writeAtomically(file, damaged));
    // The notice is printed while the store is being constructed, so capturing starts before that.
    testing::ConsoleCapture console;
    JsonFilePreferences prefs(file);
    EXPECT_NE(console.text().find("kept as"), std::string::npos);
    EXPECT_TRUE(prefs.dictionaryRepresentation().empty());
    ASSERT_TRUE(prefs.movedAsidePath());
    EXPECT_EQ(files::read(*prefs.movedAsidePath()), damaged);
    prefs.set("k", json(1));
    EXPECT_EQ(JsonFilePreferences(file).integer("k"), 1);
    // Checked a second time because the write just made must not touch the copy that was kept.
    EXPECT_EQ(files::read(*prefs.movedAsidePath()), damaged);
  }
}

TEST_F(JsonFilePreferencesTest, PathThatCannotBeReadIsMovedAsideNotReplaced) {
  // A folder stands where the file belongs, and its inner folder shows later that the contents
  // moved along.
  std::filesystem::create_directories(path / "inside");
  testing::ConsoleCapture console;
  JsonFilePreferences prefs(path);
  ASSERT_TRUE(prefs.movedAsidePath());
  EXPECT_TRUE(std::filesystem::is_directory(*prefs.movedAsidePath() / "inside"));
  prefs.set("k", json(1));
  EXPECT_EQ(JsonFilePreferences(path).integer("k"), 1);
}

// Dotfile managers keep the file elsewhere and link it in: the file they keep gets each change,
// and the link stays a link, also after an unreadable file was kept aside.
TEST_F(JsonFilePreferencesTest, ALinkedFileIsWrittenThroughItsLink) {
  const auto kept = home.root() / "dotfiles/brevants/preferences.json";
  ASSERT_TRUE(files::writeAtomically(kept, R"({"trading_old": 1})"));
  // create_symlink does not make missing parent folders.
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink(kept, path);
  {
    JsonFilePreferences prefs(path);
    EXPECT_EQ(prefs.integer("trading_old"), 1);
    prefs.set("trading_new", json(2));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(std::filesystem::read_symlink(path), kept);
  // Reads the target directly, so a write that had replaced the link with a plain file would be
  // noticed.
  EXPECT_EQ(JsonFilePreferences(kept).integer("trading_new"), 2);
  EXPECT_EQ(JsonFilePreferences(kept).integer("trading_old"), 1);

  ASSERT_TRUE(files::writeAtomically(kept, "{damaged"));
  testing::ConsoleCapture console;
  JsonFilePreferences prefs(path);
  ASSERT_TRUE(prefs.movedAsidePath());
  // The damaged copy lands beside the real file, not beside the link.
  EXPECT_EQ(prefs.movedAsidePath()->parent_path(), kept.parent_path());
  EXPECT_EQ(files::read(*prefs.movedAsidePath()), "{damaged");
  prefs.set("k", json(1));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(JsonFilePreferences(kept).integer("k"), 1);
}

TEST_F(JsonFilePreferencesTest, RelativeConfigHomeIsIgnored) {
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // Asked for again because path was set before the variable changed. A relative value is passed
  // over in favour of .config under the home folder.
  EXPECT_EQ(JsonFilePreferences::defaultPath(), home.root() / ".config/Brevants/preferences.json");
}

TEST_F(JsonFilePreferencesTest, MissingFileStartsEmptyAndMovesNothing) {
  JsonFilePreferences prefs(path);
  EXPECT_TRUE(prefs.dictionaryRepresentation().empty());
  EXPECT_FALSE(prefs.movedAsidePath());
  // Opening a store and reading from it must not create the file.
  EXPECT_FALSE(files::exists(path));
}

// The stores nest: the inner one starts empty and hides the outer, whose values are back once it
// leaves scope.
TEST(ScopedPreferencesTest, InstallsAPrivateStoreAndRestoresThePrevious) {
  testing::ScopedPreferences outer;
  preferences().set("k", json(1));
  {
    testing::ScopedPreferences inner;
    EXPECT_FALSE(preferences().object("k"));
  }
  EXPECT_EQ(preferences().integer("k"), 1);
  EXPECT_EQ(outer->integer("k"), 1);
}

}  // namespace
}  // namespace brevants
