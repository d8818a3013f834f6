#include "marketdata/AlpacaStreamFrame.h"

#include "platform/AsciiCase.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <limits>

namespace brevants {

namespace {

using nlohmann::json;

// Stream numbers are JSON numbers only; texts (which the REST reader accepts) and booleans give
// nothing.
std::optional<double> doubleValue(const json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<AlpacaStreamBar> parseBar(const json& object, bool isUpdate) {
  const json* symbol = member(object, "S");
  if (!symbol || !symbol->is_string()) return std::nullopt;
  AlpacaStreamBar bar;
  bar.symbol = asciiUppercased(symbol->get<std::string>());
  const auto open = doubleValue(member(object, "o"));
  const auto high = doubleValue(member(object, "h"));
  const auto low = doubleValue(member(object, "l"));
  const auto close = doubleValue(member(object, "c"));
  if (!open || !high || !low || !close) return std::nullopt;
  const json* time = member(object, "t");
  if (!time || !time->is_string()) return std::nullopt;
  const auto timestamp = Date::parseISO8601(time->get_ref<const std::string&>());
  if (!timestamp) return std::nullopt;
  bar.open = *open;
  bar.high = *high;
  bar.low = *low;
  bar.close = *close;
  bar.timestamp = *timestamp;
  bar.volume = doubleValue(member(object, "v")).value_or(0);
  bar.isUpdate = isUpdate;
  return bar;
}

AlpacaStreamMessage errorMessage(const json& object) {
  AlpacaStreamMessage message;
  message.kind = AlpacaStreamMessage::Kind::error;
  const json* code = member(object, "code");
  if (code && code->is_number_integer()) message.code = code->get<int64_t>();
  if (code && code->is_number_unsigned()) {
    const auto value = code->get<uint64_t>();
    message.code = value <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(value) : 0;
  }
  const json* text = member(object, "msg");
  message.text = text && text->is_string() ? text->get<std::string>() : "unknown";
  return message;
}

}  // namespace

std::optional<std::vector<AlpacaStreamMessage>> decodeAlpacaStreamFrame(std::string_view bytes) {
  // The reader refuses invalid UTF-8 inside texts; bytes outside texts are syntax errors.
  json frame = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (frame.is_discarded() || !frame.is_array()) return std::nullopt;
  for (const auto& element : frame)
    if (!element.is_object()) return std::nullopt;

  std::vector<AlpacaStreamMessage> messages;
  messages.reserve(frame.size());
  for (const auto& object : frame) {
    const json* type = member(object, "T");
    if (!type || !type->is_string()) continue;
    const auto& t = type->get_ref<const std::string&>();
    if (t == "b" || t == "u") {
      if (auto bar = parseBar(object, t == "u")) {
        AlpacaStreamMessage message;
        message.kind = AlpacaStreamMessage::Kind::bar;
        message.bar = std::move(*bar);
        messages.push_back(std::move(message));
      }
    } else if (t == "success") {
      AlpacaStreamMessage message;
      const json* text = member(object, "msg");
      if (text && text->is_string()) message.text = text->get<std::string>();
      messages.push_back(std::move(message));
    } else if (t == "subscription") {
      messages.push_back(AlpacaStreamMessage{AlpacaStreamMessage::Kind::subscription, {}, 0, {}});
    } else if (t == "error") {
      messages.push_back(errorMessage(object));
    }
  }
  return messages;
}

}  // namespace brevants
