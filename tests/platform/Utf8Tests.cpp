/*
 * Runs the UTF-8 functions over good and malformed byte strings. Each row of the first test goes
 * through validation and decoding and, when it is good, back through the encoder to the same
 * bytes. The other tests take the reader of single code points, the encoder's answer to values
 * that are no characters, and white space.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace brevants {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::optional<std::u32string> codePoints;  // nothing: malformed
};

TEST(Utf8Test, ValidatesAndDecodesByTheStrictRules) {
  // The overlong rows spell U+002F in more bytes than it needs: C0 AF carries 0 and 0x2F. ED A0 80
  // would come to 0xD800 and F4 90 80 80 to 0x110000.
  const Utf8Case cases[] = {
      {"empty", "", U""},
      {"ascii", "AAPL", U"AAPL"},
      {"two-byte", "\xC3\xA9", U"\u00E9"},
      {"three-byte", "\xE2\x80\x94", U"\u2014"},
      {"four-byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"stray continuation", "\x80", std::nullopt},
      {"overlong two-byte", "\xC0\xAF", std::nullopt},
      {"overlong three-byte", "\xE0\x80\xAF", std::nullopt},
      {"overlong four-byte", "\xF0\x80\x80\xAF", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"lead byte F5", "\xF5\x80\x80\x80", std::nullopt},
      {"cut short at the end", "ok\xE2\x80", std::nullopt},
      {"continuation missing mid-text",
       "\xC3"
       "A",
       std::nullopt},
      {"malformed after good text", "AAPL\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUtf8(c.bytes), c.codePoints.has_value());
    EXPECT_EQ(decodeUtf8(c.bytes), c.codePoints);
    if (c.codePoints) {
      EXPECT_EQ(encodeUtf8(*c.codePoints), c.bytes);
    }
  }
}

TEST(Utf8Test, CodePointReaderStopsAtMalformedBytesWithoutMoving) {
  // Split in two because a hex escape swallows every hex digit after it, and "b" is one.
  const std::string text =
      "a\xC3\xA9\xFF"
      "b";
  size_t offset = 0;
  EXPECT_EQ(decodeUtf8CodePoint(text, offset), U'a');
  EXPECT_EQ(decodeUtf8CodePoint(text, offset), U'\u00E9');
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(decodeUtf8CodePoint(text, offset), std::nullopt);
  EXPECT_EQ(offset, 3u);
  // The end gives the same empty result as a malformed byte; only the offset tells them apart.
  offset = text.size();
  EXPECT_EQ(decodeUtf8CodePoint(text, offset), std::nullopt);
}

TEST(Utf8Test, EncoderNeverWritesMalformedText) {
  // Each value becomes U+FFFD, written EF BF BD.
  EXPECT_EQ(encodeUtf8(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Test, WhiteSpaceIsTheUnicodeSet) {
  for (char32_t cp : {U'\t', U'\n', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2003', U'\u2028', U'\u3000'})
    EXPECT_TRUE(isUnicodeWhiteSpace(cp)) << uint32_t(cp);
  for (char32_t cp : {U'A', U'\u200B', U'\u200D', U'\uFEFF', U'\u0000'})
    EXPECT_FALSE(isUnicodeWhiteSpace(cp)) << uint32_t(cp);
}

}  // namespace
}  // namespace brevants
