// Reading one page of the REST bars listing. Pages hold up to 10,000 bars and a warmup reads
// dozens of them, so this is a single-pass reader over the bytes rather than a document tree; it
// still checks the whole text as JSON, as a syntax error must fail the page.
#include <locale.h>
#include <stdlib.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "marketdata/AlpacaWarmup.h"
#include "platform/AsciiCase.h"
#include "platform/Utf8.h"

namespace brevants {

namespace {

constexpr int kMaxDepth = 512;
constexpr const char* kSyntaxErrorText = "The data couldn't be read because it isn't in the correct format.";

struct SyntaxError {};
struct NotAnObject {};

// A number given as text: optional sign, digits with an optional point, optional exponent, and
// nothing else (no blanks, no words like "nan").
std::optional<double> numberFromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

double outOfRange(const char* start, const char* end) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const std::string text(start, end);
  return strtod_l(text.c_str(), nullptr, cLocale);
}

class PageReader {
 public:
  explicit PageReader(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  AlpacaWarmup::Page read() {
    skipBlanks();
    if (p_ == end_) throw SyntaxError{};
    if (*p_ != '{') {
      skipValue();
      expectEnd();
      throw NotAnObject{};
    }
    readTopObject();
    expectEnd();
    return std::move(page_);
  }

 private:
  // ---- bytes

  void skipBlanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  char peek() {
    skipBlanks();
    if (p_ == end_) throw SyntaxError{};
    return *p_;
  }
  void expect(char c) {
    if (peek() != c) throw SyntaxError{};
    ++p_;
  }
  void expectEnd() {
    skipBlanks();
    if (p_ != end_) throw SyntaxError{};
  }
  void expectWord(const char* word) {
    const size_t n = std::strlen(word);
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) throw SyntaxError{};
    p_ += n;
  }

  // ---- texts

  // Reads a JSON text; the view points into the body when the text has no escapes, otherwise into
  // `scratch`.
  std::string_view readString(std::string& scratch) {
    expect('"');
    const char* start = p_;
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        std::string_view view(start, size_t(p_ - start));
        ++p_;
        return view;
      }
      if (c == '\\') break;
      if (c < 0x20) throw SyntaxError{};
      if (c < 0x80)
        ++p_;
      else
        skipUtf8();
    }
    if (p_ == end_) throw SyntaxError{};
    scratch.assign(start, size_t(p_ - start));
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return scratch;
      }
      if (c < 0x20) throw SyntaxError{};
      if (c == '\\') {
        readEscape(scratch);
      } else if (c < 0x80) {
        scratch += char(c);
        ++p_;
      } else {
        const char* s = p_;
        skipUtf8();
        scratch.append(s, size_t(p_ - s));
      }
    }
    throw SyntaxError{};
  }

  void skipUtf8() {
    const size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                             reinterpret_cast<const unsigned char*>(end_));
    if (length == 0) throw SyntaxError{};
    p_ += length;
  }

  uint32_t readHex4() {
    if (end_ - p_ < 4) throw SyntaxError{};
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= uint32_t(c - 'A' + 10);
      else
        throw SyntaxError{};
    }
    return value;
  }

  void readEscape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) throw SyntaxError{};
    const char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case '/':
        out += '/';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        throw SyntaxError{};
    }
    uint32_t cp = readHex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) throw SyntaxError{};
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw SyntaxError{};
      p_ += 2;
      const uint32_t low = readHex4();
      if (low < 0xDC00 || low > 0xDFFF) throw SyntaxError{};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // ---- numbers

  double readNumber() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) throw SyntaxError{};
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      throw SyntaxError{};
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw SyntaxError{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw SyntaxError{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    double value = 0;
    const auto result = std::from_chars(start, p_, value);
    // Out of range still reads as a number: ±infinity or ±0, as strtod gives it.
    if (result.ec == std::errc::result_out_of_range) return outOfRange(start, p_);
    if (result.ec != std::errc()) throw SyntaxError{};
    return value;
  }

  // ---- values

  void skipValue() {
    switch (peek()) {
      case '{': {
        Nest nest(*this);
        ++p_;
        if (peek() == '}') {
          ++p_;
          return;
        }
        for (;;) {
          readString(scratch_);
          expect(':');
          skipValue();
          if (peek() == ',') {
            ++p_;
            continue;
          }
          expect('}');
          return;
        }
      }
      case '[': {
        Nest nest(*this);
        ++p_;
        if (peek() == ']') {
          ++p_;
          return;
        }
        for (;;) {
          skipValue();
          if (peek() == ',') {
            ++p_;
            continue;
          }
          expect(']');
          return;
        }
      }
      case '"':
        readString(scratch_);
        return;
      case 't':
        return expectWord("true");
      case 'f':
        return expectWord("false");
      case 'n':
        return expectWord("null");
      default:
        readNumber();
    }
  }

  // A price or volume: a JSON number, or a text that reads in full as one. Anything else is
  // passed over and gives nothing.
  std::optional<double> readDouble() {
    const char c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) return readNumber();
    if (c == '"') return numberFromText(readString(scratch_));
    skipValue();
    return std::nullopt;
  }

  struct Nest {
    explicit Nest(PageReader& reader) : reader(reader) {
      if (++reader.depth_ > kMaxDepth) throw SyntaxError{};
    }
    ~Nest() { --reader.depth_; }
    PageReader& reader;
  };

  // ---- the page

  void readTopObject() {
    Nest nest(*this);
    ++p_;
    if (peek() == '}') {
      ++p_;
      return;
    }
    for (;;) {
      const std::string key(readString(scratch_));
      expect(':');
      if (key == "bars") {
        readBars();
      } else if (key == "next_page_token") {
        if (peek() == '"')
          page_.nextPageToken = std::string(readString(scratch_));
        else {
          skipValue();
          page_.nextPageToken.reset();
        }
      } else {
        skipValue();
      }
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect('}');
      return;
    }
  }

  // `bars` counts only as an object of arrays of objects; any other shape contributes no bars.
  void readBars() {
    page_.bars.clear();
    if (peek() != '{') return skipValue();
    Nest nest(*this);
    ++p_;
    bool usable = true;
    std::map<std::string, std::vector<Candlestick>> bars;
    if (peek() == '}') {
      ++p_;
      page_.bars = std::move(bars);
      return;
    }
    for (;;) {
      std::string symbol = asciiUppercased(readString(symbolScratch_));
      expect(':');
      if (peek() != '[') {
        usable = false;
        skipValue();
      } else {
        std::vector<Candlestick> list;
        readBarArray(list, usable);
        if (usable) bars[symbol] = std::move(list);
      }
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect('}');
      break;
    }
    if (usable) page_.bars = std::move(bars);
  }

  void readBarArray(std::vector<Candlestick>& list, bool& usable) {
    Nest nest(*this);
    ++p_;
    if (peek() == ']') {
      ++p_;
      return;
    }
    for (;;) {
      if (peek() != '{') {
        usable = false;
        skipValue();
      } else if (!usable) {
        skipValue();
      } else if (auto candle = readBar()) {
        list.push_back(*candle);
      }
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect(']');
      return;
    }
  }

  std::optional<Candlestick> readBar() {
    Nest nest(*this);
    ++p_;
    std::optional<double> open, high, low, close, volume;
    std::optional<Date> time;
    bool timeSeen = false;
    if (peek() == '}') {
      ++p_;
      return std::nullopt;
    }
    for (;;) {
      const std::string_view key = readString(keyScratch_);
      expect(':');
      if (key.size() != 1) {
        skipValue();
      } else {
        switch (key[0]) {
          case 'o':
            open = readDouble();
            break;
          case 'h':
            high = readDouble();
            break;
          case 'l':
            low = readDouble();
            break;
          case 'c':
            close = readDouble();
            break;
          case 'v':
            volume = readDouble();
            break;
          case 't':
            timeSeen = true;
            if (peek() == '"')
              time = Date::parseISO8601(readString(scratch_));
            else {
              skipValue();
              time.reset();
            }
            break;
          default:
            skipValue();
        }
      }
      if (peek() == ',') {
        ++p_;
        continue;
      }
      expect('}');
      break;
    }
    if (!open || !high || !low || !close || !timeSeen || !time) return std::nullopt;
    return Candlestick(*open, *high, *low, *close, *time, volume.value_or(0));
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string scratch_;
  std::string keyScratch_;
  std::string symbolScratch_;
  AlpacaWarmup::Page page_;
};

}  // namespace

std::expected<AlpacaWarmup::Page, AlpacaWarmupError> AlpacaWarmup::parsePage(std::string_view body) {
  try {
    return PageReader(body).read();
  } catch (const SyntaxError&) {
    return std::unexpected(AlpacaWarmupError::jsonSyntax(kSyntaxErrorText));
  } catch (const NotAnObject&) {
    return std::unexpected(AlpacaWarmupError::invalidResponse());
  }
}

}  // namespace brevants
