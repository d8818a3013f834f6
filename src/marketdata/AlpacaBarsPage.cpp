// Reading one page of the REST bars listing. Pages hold up to 10,000 bars and a warmup reads
// dozens of them, so the page is read on demand rather than into a document tree; every value is
// still read, as a syntax error anywhere must fail the page.
#include <charconv>

#include "marketdata/AlpacaWarmup.h"
#include "marketdata/OnDemandJson.h"
#include "platform/AsciiCase.h"

namespace brevants {

namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

constexpr const char* kSyntaxErrorText = "The data couldn't be read because it isn't in the correct format.";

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

class PageReader {
 public:
  explicit PageReader(std::string_view body) : document_(body) {}

  AlpacaWarmup::Page read() {
    auto& document = document_.document();
    const json_type type = jsonTake(document.type());
    if (type != json_type::object) {
      if (type == json_type::array) {
        walk_.skipArray(jsonTake(document.get_array()));
        document_.expectEnd();
      } else {
        document_.readTopScalar();
      }
      throw NotAnObject{};
    }
    readTopObject(jsonTake(document.get_object()));
    document_.expectEnd();
    return std::move(page_);
  }

 private:
  // A price or volume: a JSON number, or a text that reads in full as one. Anything else is
  // passed over and gives nothing.
  std::optional<double> readDouble(value& value) {
    switch (JsonWalk::type(value)) {
      case json_type::number:
        return walk_.number(value);
      case json_type::string:
        return numberFromText(jsonTake(value.get_string()));
      default:
        walk_.skip(value);
        return std::nullopt;
    }
  }

  // Later members of the same name replace earlier ones.
  void readTopObject(simdjson::ondemand::object object) {
    JsonWalk::Nest nest(walk_);
    for (auto member : object) {
      auto& field = jsonRef(member);
      const std::string_view name = jsonKey(field);
      value& value = field.value();
      if (name == "bars") {
        readBars(value);
      } else if (name == "next_page_token") {
        if (JsonWalk::type(value) == json_type::string) {
          page_.nextPageToken = std::string(jsonTake(value.get_string()));
        } else {
          walk_.skip(value);
          page_.nextPageToken.reset();
        }
      } else {
        walk_.skip(value);
      }
    }
  }

  // `bars` counts only as an object of arrays of objects; any other shape contributes no bars.
  void readBars(value& value) {
    page_.bars.clear();
    if (JsonWalk::type(value) != json_type::object) return walk_.skip(value);
    JsonWalk::Nest nest(walk_);
    bool usable = true;
    std::map<std::string, std::vector<Candlestick>> bars;
    for (auto member : jsonTake(value.get_object())) {
      auto& field = jsonRef(member);
      std::string symbol = asciiUppercased(jsonKey(field));
      simdjson::ondemand::value& list = field.value();
      if (JsonWalk::type(list) != json_type::array) {
        usable = false;
        walk_.skip(list);
      } else {
        std::vector<Candlestick> candles;
        readBarArray(jsonTake(list.get_array()), candles, usable);
        if (usable) bars[symbol] = std::move(candles);
      }
    }
    if (usable) page_.bars = std::move(bars);
  }

  void readBarArray(simdjson::ondemand::array array, std::vector<Candlestick>& list, bool& usable) {
    JsonWalk::Nest nest(walk_);
    for (auto element : array) {
      value& value = jsonRef(element);
      if (JsonWalk::type(value) != json_type::object) {
        usable = false;
        walk_.skip(value);
      } else if (!usable) {
        walk_.skip(value);
      } else if (auto candle = readBar(jsonTake(value.get_object()))) {
        list.push_back(*candle);
      }
    }
  }

  std::optional<Candlestick> readBar(simdjson::ondemand::object object) {
    JsonWalk::Nest nest(walk_);
    std::optional<double> open, high, low, close, volume;
    // A later `t` that does not read takes back an earlier one that did.
    Date time;
    bool timeRead = false;
    for (auto member : object) {
      auto& field = jsonRef(member);
      const std::string_view name = jsonKey(field);
      value& value = field.value();
      if (name.size() != 1) {
        walk_.skip(value);
        continue;
      }
      switch (name[0]) {
        case 'o':
          open = readDouble(value);
          break;
        case 'h':
          high = readDouble(value);
          break;
        case 'l':
          low = readDouble(value);
          break;
        case 'c':
          close = readDouble(value);
          break;
        case 'v':
          volume = readDouble(value);
          break;
        case 't':
          timeRead = false;
          if (JsonWalk::type(value) == json_type::string) {
            if (const auto read = Date::parseISO8601(jsonTake(value.get_string()))) {
              time = *read;
              timeRead = true;
            }
          } else {
            walk_.skip(value);
          }
          break;
        default:
          walk_.skip(value);
      }
    }
    if (!open || !high || !low || !close || !timeRead) return std::nullopt;
    return Candlestick(*open, *high, *low, *close, time, volume.value_or(0));
  }

  OnDemandJsonDocument document_;
  JsonWalk walk_{true};
  AlpacaWarmup::Page page_;
};

}  // namespace

std::expected<AlpacaWarmup::Page, AlpacaWarmupError> AlpacaWarmup::parsePage(std::string_view body) {
  try {
    return PageReader(body).read();
  } catch (const JsonSyntaxError&) {
    return std::unexpected(AlpacaWarmupError::jsonSyntax(kSyntaxErrorText));
  } catch (const simdjson::simdjson_error&) {
    return std::unexpected(AlpacaWarmupError::jsonSyntax(kSyntaxErrorText));
  } catch (const NotAnObject&) {
    return std::unexpected(AlpacaWarmupError::invalidResponse());
  }
}

}  // namespace brevants
