/*
 * Pins how AlpacaWarmup::parsePage turns the text of one bars page into bars per symbol, an
 * optional token for the next page, or an error. Damage is graded by its reach: a bar with an
 * unusable price or time is dropped alone, an entry of the wrong shape empties the whole map but
 * keeps the token, and broken JSON fails the page. The tests hand body texts straight to the
 * parser, without a network or a queue.
 */
#include <gtest/gtest.h>

#include "marketdata/AlpacaWarmup.h"

namespace brevants {
namespace {

// Stands for text that isn't valid JSON. Valid JSON whose top level isn't an object gets "Could
// not parse Alpaca bars." instead.
constexpr const char* kSyntax = "The data couldn't be read because it isn't in the correct format.";
// A bare member without a comma, so a text it is appended to must end in one. The moment is
// 1709303400 in epoch seconds.
constexpr const char* kTime = R"("t":"2024-03-01T14:30:00Z")";

std::string page(const std::string& barMembers) {
  return std::string(R"({"bars":{"AAPL":[{)") + barMembers + "}]}}";
}

TEST(BarsPage, ReadsNumbersAndNumericTextsByTheRules) {
  struct Case {
    std::string members;
    std::optional<double> open;  // nothing: the bar is skipped
    double volume = 0;
  };
  const std::string t = kTime;
  // A price may be a number or a text that is a number from its first to its last character: "+5"
  // gives 5, but a space at either end drops the bar. Volume is lenient: "250" gives 250, while
  // "abc", {} or no member gives 0 and keeps the bar. The time must be a text naming a real date,
  // so 30 February and the bare number 1709303400 drop the bar. A price of 1e400 becomes infinity
  // and isn't refused.
  const std::vector<Case> cases{
      {R"("o":12.5,"h":13,"l":12,"c":12.75,"v":1500,)" + t, 12.5, 1500},
      {R"("o":"12.5","h":13,"l":12,"c":13,)" + t, 12.5},
      {R"("o":"+5","h":13,"l":12,"c":13,)" + t, 5},
      {R"("o":"1e2","h":13,"l":12,"c":13,)" + t, 100},
      {R"("o":" 12.5","h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":"12.5 ","h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":"nan","h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":"","h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":true,"h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":null,"h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":[1],"h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("h":13,"l":12,"c":13,)" + t, std::nullopt},
      {R"("o":1,"h":13,"l":12,"c":13,"v":"abc",)" + t, 1, 0},
      {R"("o":1,"h":13,"l":12,"c":13,"v":"250",)" + t, 1, 250},
      {R"("o":1,"h":13,"l":12,"c":13,"v":{},)" + t, 1, 0},
      {R"("o":1,"h":13,"l":12,"c":13)", std::nullopt},
      {R"("o":1,"h":13,"l":12,"c":13,"t":1709303400)", std::nullopt},
      {R"("o":1,"h":13,"l":12,"c":13,"t":"2024-02-30T14:30:00Z")", std::nullopt},
      {R"("o":1,"h":13,"l":12,"c":13,"t":"yesterday")", std::nullopt},
      {R"("o":1,"h":13,"l":12,"c":13,"t":"2024-03-01T14:30:00.123456Z")", 1},
      {R"("o":1,"h":13,"l":12,"c":13,"t":"2024-03-01T09:30:00-05:00")", 1},
      {R"("o":1e400,"h":13,"l":12,"c":13,)" + t, HUGE_VAL},
  };
  for (const auto& c : cases) {
    const auto parsed = AlpacaWarmup::parsePage(page(c.members));
    ASSERT_TRUE(parsed.has_value()) << c.members;
    // at() throws for an absent symbol, so a bar that is skipped must still leave AAPL in the map,
    // with an empty list.
    const auto& list = parsed->bars.at("AAPL");
    if (!c.open) {
      EXPECT_TRUE(list.empty()) << c.members;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.members;
    EXPECT_EQ(list[0].open, *c.open) << c.members;
    EXPECT_EQ(list[0].volume, c.volume) << c.members;
  }
}

TEST(BarsPage, ReadsTimesWithAndWithoutFractions) {
  const auto parsed =
      AlpacaWarmup::parsePage(page(R"("o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00.5Z")"));
  ASSERT_TRUE(parsed.has_value());
  // Half a second past 1709303400 has an exact double, so plain equality can show that the
  // fraction was kept.
  EXPECT_EQ(parsed->bars.at("AAPL")[0].timestamp, Date::fromEpoch(1709303400.5));
}

// One entry of the wrong shape voids the bars of every symbol: the 1 under MSFT also costs AAPL
// its good bar. The page still succeeds, so paging can go on with the token.
TEST(BarsPage, ShapesThatContributeNoBarsStillGiveTheToken) {
  const std::string bar = R"({"o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"})";
  const std::vector<std::string> bodies{
      R"({"next_page_token":"n"})",
      R"({"bars":[],"next_page_token":"n"})",
      R"({"bars":null,"next_page_token":"n"})",
      R"({"bars":{"AAPL":)" + bar + R"(},"next_page_token":"n"})",
      R"({"bars":{"AAPL":[)" + bar + R"(],"MSFT":[1]},"next_page_token":"n"})",
      R"({"bars":{"AAPL":[)" + bar + R"(,"x"]},"next_page_token":"n"})",
  };
  for (const auto& body : bodies) {
    const auto parsed = AlpacaWarmup::parsePage(body);
    ASSERT_TRUE(parsed.has_value()) << body;
    EXPECT_TRUE(parsed->bars.empty()) << body;
    EXPECT_EQ(parsed->nextPageToken, "n") << body;
  }
}

TEST(BarsPage, TokenOnlyAsNonEmptyOrEmptyText) {
  EXPECT_EQ(AlpacaWarmup::parsePage(R"({"next_page_token":null})")->nextPageToken, std::nullopt);
  EXPECT_EQ(AlpacaWarmup::parsePage(R"({"next_page_token":12})")->nextPageToken, std::nullopt);
  EXPECT_EQ(AlpacaWarmup::parsePage(R"({"next_page_token":"a\/b\u00e9"})")->nextPageToken, "a/b\xc3\xa9");
}

TEST(BarsPage, SymbolsAreUpperCasedAndEscapesRead) {
  const auto parsed = AlpacaWarmup::parsePage(R"({"bars":{"a\u0061pl":[],"msft":[]}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->bars.size(), 2u);
  EXPECT_TRUE(parsed->bars.count("AAPL"));
  EXPECT_TRUE(parsed->bars.count("MSFT"));
}

TEST(BarsPage, DamagedPagesFailWithTheirError) {
  // The nesting is well-formed JSON and must still be refused, so the reader needs a depth limit.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Bytes that aren't UTF-8 count as broken JSON too: \xff can't occur in it, and \xc0\xaf is an
  // overlong form of a slash. The last four bodies are valid JSON but no object, which gives the
  // other error.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", kSyntax},
      {"not json", kSyntax},
      {R"({"bars":{}} trailing)", kSyntax},
      {R"({"bars":{},})", kSyntax},
      {R"({"bars":{"AAPL":[{"o":01}]}})", kSyntax},
      {R"({"bars":{"AAPL":[{"o":1.}]}})", kSyntax},
      {R"({"bars":{"AAPL":[{"o":-}]}})", kSyntax},
      {"{\"bars\":{\"AA\xffPL\":[]}}", kSyntax},
      {"{\"bars\":{\"AA\xc0\xafPL\":[]}}", kSyntax},
      {"{\"bars\":{\"AA\tPL\":[]}}", kSyntax},
      {R"({"bars":{"\ud800":[]}})", kSyntax},
      {R"({"bars":{"\q":[]}})", kSyntax},
      {R"({"bars":tru})", kSyntax},
      {"{\"bars\":" + deep + "}", kSyntax},
      {"[]", "Could not parse Alpaca bars."},
      {R"("text")", "Could not parse Alpaca bars."},
      {"42", "Could not parse Alpaca bars."},
      {"null", "Could not parse Alpaca bars."},
  };
  for (const auto& [body, text] : cases) {
    const auto parsed = AlpacaWarmup::parsePage(body);
    ASSERT_FALSE(parsed.has_value()) << body.substr(0, 60);
    EXPECT_EQ(parsed.error().description(), text) << body.substr(0, 60);
  }
}

// The page is read on demand, yet a fault in a member nobody reads, or behind the page, still
// fails it; a lone word or number is still read in full before it counts as not a page.
TEST(BarsPage, FaultsOutsideTheReadMembersFailThePage) {
  // Left without its closing brace, so that a case can add one more member or break off inside the
  // bar.
  const std::string bar = R"({"o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z")";
  // A byte order mark counts as a fault here, and \xed\xa0\x80 is a surrogate in bytes that UTF-8
  // forbids. "1e400 x" fails for its trailing x, while 1e400 alone is a complete JSON number and
  // so merely the wrong kind of page.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"bars":{},"x":[01]})", kSyntax},
      {R"({"bars":{},"x":{"a":nul}})", kSyntax},
      {R"({"bars":{},"x":"\q"})", kSyntax},
      {R"({"bars":{},"x":"\udc00"})", kSyntax},
      {"{\"bars\":{},\"x\":\"\xed\xa0\x80\"}", kSyntax},
      {R"({"bars":{"AAPL":[)" + bar + R"(,"n":1.e5}]}})", kSyntax},
      {R"({"bars":{"AAPL":[)" + bar, kSyntax},
      {R"({"bars":{}} {})", kSyntax},
      {"\xef\xbb\xbf{\"bars\":{}}", kSyntax},
      {"falseA", kSyntax},
      {"1e400 x", kSyntax},
      {"1e400", "Could not parse Alpaca bars."},
      {R"([{"a":[1,"b",null]}])", "Could not parse Alpaca bars."},
  };
  for (const auto& [body, text] : cases) {
    const auto parsed = AlpacaWarmup::parsePage(body);
    ASSERT_FALSE(parsed.has_value()) << body;
    EXPECT_EQ(parsed.error().description(), text) << body;
  }
}

// The last member of a name wins whole and nothing is merged. The second bars object discards the
// first one's bar, and within it AAPL replaces aapl, because both become the same symbol. The
// unusable token 5 likewise clears "n".
TEST(BarsPage, LaterMembersOfTheSameNameReplaceEarlierOnes) {
  const std::string bar = R"({"o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"})";
  const auto parsed =
      AlpacaWarmup::parsePage(R"({"bars":{"AAPL":[)" + bar + R"(]},"next_page_token":"n",)" +
                              R"("bars":{"aapl":[)" + bar + R"(],"AAPL":[]},"next_page_token":5})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->bars.size(), 1u);
  EXPECT_TRUE(parsed->bars.at("AAPL").empty());
  EXPECT_EQ(parsed->nextPageToken, std::nullopt);

  const auto retimed =
      AlpacaWarmup::parsePage(page(R"("o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z","t":5)"));
  ASSERT_TRUE(retimed.has_value());
  EXPECT_TRUE(retimed->bars.at("AAPL").empty());
}

// A large page lets go of the reader's buffers afterwards; the next page reads as usual.
TEST(BarsPage, LargePageThenSmallPage) {
  const std::string bar = R"({"o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z","n":12,"vw":1.0})";
  std::string large = R"({"bars":{"AAPL":[)" + bar;
  // Starts at 1 because the first bar is already in the text. 2,000 bars of 68 characters, with
  // their commas, come to about 138,000.
  for (int i = 1; i < 2000; ++i) large += "," + bar;
  large += "]}}";
  ASSERT_GT(large.size(), 100000u);
  // The second round reads a large page after a small one, which a single round would not cover.
  for (int round = 0; round < 2; ++round) {
    const auto parsed = AlpacaWarmup::parsePage(large);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->bars.at("AAPL").size(), 2000u);
    const auto small = AlpacaWarmup::parsePage(page(R"("o":2,"h":2,"l":2,"c":2,)" + std::string(kTime)));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->bars.at("AAPL").at(0).open, 2);
  }
}

}  // namespace
}  // namespace brevants
