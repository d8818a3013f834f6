#pragma once

// Reading JSON that comes from the network (REST bars pages, stream frames) with simdjson's
// on-demand parser. Only the readers' .cpp files include this header: simdjson.h is large.
//
// On-demand reads only what is asked for; it checks UTF-8 and the bracket structure of the whole
// text, but not the words, numbers and escapes of values nobody reads. `JsonWalk` reads every
// value it is given, so a reader that hands it each value it does not use itself checks the
// whole text as JSON.
#include <simdjson.h>

#include <string_view>

namespace brevants {

// The text is not JSON (or is nested deeper than `JsonWalk::kMaxDepth`).
struct JsonSyntaxError {};

template <class T>
T jsonTake(simdjson::simdjson_result<T>&& result) {
  T out{};
  if (std::move(result).get(out) != simdjson::SUCCESS) throw JsonSyntaxError{};
  return out;
}

// The value of a result that must not fail, in place.
template <class T>
T& jsonRef(simdjson::simdjson_result<T>& result) {
  if (result.error() != simdjson::SUCCESS) throw JsonSyntaxError{};
  return result.value_unsafe();
}

// A member's name, unescaped ("\u0062ars" is "bars"). Names without escapes are used in place:
// the whole text is already known to be UTF-8 without raw control bytes, and every string closed.
inline std::string_view jsonKey(simdjson::ondemand::field& field) {
  const char* start = field.key().raw();
  for (const char* p = start;; ++p) {
    if (*p == '"') return std::string_view(start, size_t(p - start));
    if (*p == '\\') return jsonTake(field.unescaped_key());
  }
}

// One document read on this thread's parser, from a padded copy of the bytes. The document and
// every text read from it live until the next `OnDemandJsonDocument` on the same thread.
class OnDemandJsonDocument {
 public:
  explicit OnDemandJsonDocument(std::string_view bytes);
  ~OnDemandJsonDocument();
  OnDemandJsonDocument(const OnDemandJsonDocument&) = delete;
  OnDemandJsonDocument& operator=(const OnDemandJsonDocument&) = delete;

  simdjson::ondemand::document& document() { return document_; }
  // After the top value has been read: refuses anything but blanks behind it.
  void expectEnd();
  // The top value when it is not an object or array: checks it in full and that nothing follows.
  // Its value is not kept, so a number is only held to the JSON grammar.
  void readTopScalar();

 private:
  std::string_view text_;  // the padded copy
  simdjson::ondemand::document document_;
};

class JsonWalk {
 public:
  // The walk recurses: deeper nesting fails the text.
  static constexpr int kMaxDepth = 512;

  // Numbers read as strtod reads them, underflow to ±0 included. `infinityReads`: a number too
  // large for a double reads as ±infinity instead of failing the text.
  explicit JsonWalk(bool infinityReads) : infinityReads_(infinityReads) {}

  // Counts one level of nesting while it lives; too deep fails the text.
  class Nest {
   public:
    explicit Nest(JsonWalk& walk) : walk_(walk) {
      if (++walk_.depth_ > kMaxDepth) throw JsonSyntaxError{};
    }
    ~Nest() { --walk_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    JsonWalk& walk_;
  };

  // The value's type; a byte that starts no JSON value fails the text.
  static simdjson::ondemand::json_type type(simdjson::ondemand::value& value) {
    return jsonTake(value.type());
  }
  double number(simdjson::ondemand::value& value) {
    double out = 0;
    if (value.get_double().get(out) == simdjson::SUCCESS) return out;
    return numberTheParserRefused(value);
  }
  // Reads the value through to its end, so that all of it is checked.
  void skip(simdjson::ondemand::value& value);
  void skipArray(simdjson::ondemand::array array);
  void skipObject(simdjson::ondemand::object object);

 private:
  double numberTheParserRefused(simdjson::ondemand::value& value);

  bool infinityReads_;
  int depth_ = 0;
};

}  // namespace brevants
