#include "marketdata/OnDemandJson.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <string>

namespace brevants {

namespace {

using simdjson::ondemand::json_type;

// The parser keeps its buffers between documents, and the bytes are copied behind a padding the
// parser may read past the end: callers hand over views, which promise no readable bytes beyond.
struct ThreadParser {
  simdjson::ondemand::parser parser;
  std::string padded;
};

constexpr size_t kKeptBufferBytes = 64 * 1024;

// The parser's implementations are the library's statics, made at first use, and exit() destroys
// statics in the reverse order of their making: made before main(), they outlast the end at exit
// that stops what still parses (a stream frame, a page).
[[maybe_unused]] const bool parserChosen = !simdjson::get_active_implementation()->name().empty();

ThreadParser& threadParser() {
  thread_local ThreadParser local;
  return local;
}

bool isBlank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// What strtod gives for a JSON number token (trailing blanks allowed), out-of-range results
// included: ±infinity or ±0. Nothing when the token is not a JSON number.
std::optional<double> numberByStrtod(std::string_view token) {
  while (!token.empty() && isBlank(token.back())) token.remove_suffix(1);
  if (!isJsonNumber(token)) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const std::string text(token);
  return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

OnDemandJsonDocument::OnDemandJsonDocument(std::string_view bytes) {
  ThreadParser& local = threadParser();
  local.padded.assign(bytes);
  local.padded.append(simdjson::SIMDJSON_PADDING, '\0');
  text_ = std::string_view(local.padded.data(), bytes.size());
  document_ = jsonTake(
      local.parser.iterate(simdjson::padded_string_view(text_.data(), text_.size(), local.padded.size())));
}

OnDemandJsonDocument::~OnDemandJsonDocument() {
  // Pages run to megabytes and are read on pool threads, which would hold buffers of several
  // times that for good; stream frames are small and keep theirs.
  if (text_.size() > kKeptBufferBytes) {
    document_ = {};
    ThreadParser& local = threadParser();
    local.parser = simdjson::ondemand::parser{};
    local.padded = std::string{};
  }
}

void OnDemandJsonDocument::expectEnd() {
  // The on-demand reader stops at the end of the top value; a location still inside the text
  // means more follows.
  const char* location = nullptr;
  if (document_.current_location().get(location) == simdjson::SUCCESS) throw JsonSyntaxError{};
}

void OnDemandJsonDocument::readTopScalar() {
  // A top-level word or number is checked on its own token: the parser's top-level readers let
  // some trailing bytes pass ("falseA"). The token runs to the next structural byte, so one that
  // reaches the end of the text has nothing behind it but blanks.
  std::string_view token = jsonTake(document_.raw_json_token());
  if (token.data() + token.size() != text_.data() + text_.size()) throw JsonSyntaxError{};
  while (!token.empty() && isBlank(token.back())) token.remove_suffix(1);
  switch (jsonTake(document_.type())) {
    case json_type::number:
      if (!isJsonNumber(token)) throw JsonSyntaxError{};
      return;
    case json_type::string:
      jsonTake(document_.get_string());
      return expectEnd();
    case json_type::boolean:
      if (token != "true" && token != "false") throw JsonSyntaxError{};
      return;
    case json_type::null:
      if (token != "null") throw JsonSyntaxError{};
      return;
    case json_type::array:
    case json_type::object:
      throw JsonSyntaxError{};  // not a scalar: the caller reads containers itself
  }
}

double JsonWalk::numberTheParserRefused(simdjson::ondemand::value& value) {
  // The parser refuses numbers outside the range of double (1e400, 1e-99999999999999999999);
  // strtod reads them as ±infinity or ±0.
  const auto read = numberByStrtod(value.raw_json_token());
  if (!read || (!infinityReads_ && std::isinf(*read))) throw JsonSyntaxError{};
  return *read;
}

void JsonWalk::skip(simdjson::ondemand::value& value) {
  switch (type(value)) {
    case json_type::array:
      return skipArray(jsonTake(value.get_array()));
    case json_type::object:
      return skipObject(jsonTake(value.get_object()));
    case json_type::number:
      number(value);
      return;
    case json_type::string:
      jsonTake(value.get_string());
      return;
    case json_type::boolean:
      jsonTake(value.get_bool());
      return;
    case json_type::null:
      if (!jsonTake(value.is_null())) throw JsonSyntaxError{};
      return;
  }
}

void JsonWalk::skipArray(simdjson::ondemand::array array) {
  Nest nest(*this);
  for (auto element : array) skip(jsonRef(element));
}

void JsonWalk::skipObject(simdjson::ondemand::object object) {
  Nest nest(*this);
  for (auto member : object) {
    auto& field = jsonRef(member);
    jsonKey(field);
    skip(field.value());
  }
}

}  // namespace brevants
