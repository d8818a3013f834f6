#include "marketdata/AlpacaStreamFrame.h"

#include <limits>

#include "marketdata/OnDemandJson.h"
#include "platform/AsciiCase.h"

namespace brevants {

namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

// The members of one frame object the client acts on; a later member of the same name replaces
// an earlier one. Texts point into the parser and live while the frame is read.
struct FrameObject {
  std::optional<std::string_view> type, symbol, time, text;
  std::optional<double> open, high, low, close, volume;
  int64_t code = 0;
};

class FrameReader {
 public:
  // Stream numbers are JSON numbers only; texts (which the REST reader accepts) and booleans give
  // nothing. A number too large for a double fails the frame.
  std::optional<double> number(value& value) {
    if (JsonWalk::type(value) == json_type::number) return walk_.number(value);
    walk_.skip(value);
    return std::nullopt;
  }

  std::optional<std::string_view> text(value& value) {
    if (JsonWalk::type(value) == json_type::string) return jsonTake(value.get_string());
    walk_.skip(value);
    return std::nullopt;
  }

  // An integer in the range of int64; any other number or value gives 0.
  int64_t code(value& value) {
    int64_t out = 0;
    if (JsonWalk::type(value) == json_type::number && value.get_int64().get(out) == simdjson::SUCCESS)
      return out;
    walk_.skip(value);
    return 0;
  }

  FrameObject read(simdjson::ondemand::object object) {
    JsonWalk::Nest nest(walk_);
    FrameObject read;
    for (auto member : object) {
      auto& field = jsonRef(member);
      const std::string_view name = jsonKey(field);
      value& value = field.value();
      if (name.size() == 1) {
        switch (name[0]) {
          case 'T':
            read.type = text(value);
            continue;
          case 'S':
            read.symbol = text(value);
            continue;
          case 't':
            read.time = text(value);
            continue;
          case 'o':
            read.open = number(value);
            continue;
          case 'h':
            read.high = number(value);
            continue;
          case 'l':
            read.low = number(value);
            continue;
          case 'c':
            read.close = number(value);
            continue;
          case 'v':
            read.volume = number(value);
            continue;
        }
      } else if (name == "msg") {
        read.text = text(value);
        continue;
      } else if (name == "code") {
        read.code = code(value);
        continue;
      }
      walk_.skip(value);
    }
    return read;
  }

  JsonWalk walk_{false};
};

std::optional<AlpacaStreamBar> parseBar(const FrameObject& object, bool isUpdate) {
  if (!object.symbol) return std::nullopt;
  if (!object.open || !object.high || !object.low || !object.close) return std::nullopt;
  if (!object.time) return std::nullopt;
  const auto timestamp = Date::parseISO8601(*object.time);
  if (!timestamp) return std::nullopt;
  AlpacaStreamBar bar;
  bar.symbol = asciiUppercased(*object.symbol);
  bar.open = *object.open;
  bar.high = *object.high;
  bar.low = *object.low;
  bar.close = *object.close;
  bar.timestamp = *timestamp;
  bar.volume = object.volume.value_or(0);
  bar.isUpdate = isUpdate;
  return bar;
}

std::vector<AlpacaStreamMessage> decode(std::string_view bytes) {
  OnDemandJsonDocument document(bytes);
  FrameReader reader;
  if (jsonTake(document.document().type()) != json_type::array) throw JsonSyntaxError{};
  std::vector<AlpacaStreamMessage> messages;
  JsonWalk::Nest nest(reader.walk_);
  for (auto element : jsonTake(document.document().get_array())) {
    value& item = jsonRef(element);
    if (JsonWalk::type(item) != json_type::object) throw JsonSyntaxError{};
    const FrameObject object = reader.read(jsonTake(item.get_object()));
    if (!object.type) continue;
    const std::string_view t = *object.type;
    if (t == "b" || t == "u") {
      if (auto bar = parseBar(object, t == "u")) {
        AlpacaStreamMessage message;
        message.kind = AlpacaStreamMessage::Kind::bar;
        message.bar = std::move(*bar);
        messages.push_back(std::move(message));
      }
    } else if (t == "success") {
      AlpacaStreamMessage message;
      if (object.text) message.text = *object.text;
      messages.push_back(std::move(message));
    } else if (t == "subscription") {
      messages.push_back(AlpacaStreamMessage{AlpacaStreamMessage::Kind::subscription, {}, 0, {}});
    } else if (t == "error") {
      AlpacaStreamMessage message;
      message.kind = AlpacaStreamMessage::Kind::error;
      message.code = object.code;
      message.text = object.text ? std::string(*object.text) : "unknown";
      messages.push_back(std::move(message));
    }
  }
  document.expectEnd();
  return messages;
}

}  // namespace

std::optional<std::vector<AlpacaStreamMessage>> decodeAlpacaStreamFrame(std::string_view bytes) {
  // A byte-order mark may lead a frame sent as UTF-8 text, and a NUL byte ends the text (a
  // frame sent as a C string): what follows it is not read. A NUL inside the JSON still leaves
  // it unfinished.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // The reader refuses invalid UTF-8 anywhere; bytes outside texts are syntax errors.
  try {
    return decode(bytes);
  } catch (const JsonSyntaxError&) {
    return std::nullopt;
  } catch (const simdjson::simdjson_error&) {
    return std::nullopt;
  }
}

}  // namespace brevants
