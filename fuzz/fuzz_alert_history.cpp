// "AlertHistory.json": any bytes parse or are refused whole; a record that does not decode is
// left out alone, and the records that decode are written back so that decoding them again gives
// the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "alerts/Brevant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return 0;
  std::vector<BrevantRecord> records;
  for (const auto& item : json) {
    auto record = BrevantRecord::fromJSON(item);
    if (!record) continue;  // one bad record costs that record only
    (void)record->toAlert();
    records.push_back(std::move(*record));
  }
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    auto object = record.toJSON();
    if (!object) return 0;  // refused: nothing would be written
    written.push_back(std::move(*object));
  }
  const auto again = nlohmann::json::parse(written.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!again.is_array() || again.size() != records.size()) std::abort();
  for (size_t i = 0; i < records.size(); ++i) {
    const auto record = BrevantRecord::fromJSON(again[i]);
    if (!record || !(*record == records[i])) std::abort();
  }
  return 0;
}
