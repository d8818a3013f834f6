/*
 * Checks that the ASCII case functions change the letters a to z and A to Z and leave other bytes
 * as they are.
 */
#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

namespace brevants {
namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string text, upper, lower;
  };
  // The characters @, [, ` and { border the letter ranges, so a bound off by one would show.
  const Case cases[] = {
      {"", "", ""},
      {"brk.b", "BRK.B", "brk.b"},
      {"Long", "LONG", "long"},
      {"a-Z_09@[`{", "A-Z_09@[`{", "a-z_09@[`{"},
      // UTF-8 and Latin-1 bytes pass through whatever the process locale is.
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE9\xC9", "\xE9\xC9", "\xE9\xC9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asciiUppercased(c.text), c.upper);
    EXPECT_EQ(asciiLowercased(c.text), c.lower);
  }
  static_assert(asciiUpper('q') == 'Q' && asciiLower('Q') == 'q' && asciiUpper('1') == '1');
}

}  // namespace
}  // namespace brevants
