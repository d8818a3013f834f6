// The run-log record as it may be found on disk: any bytes are read or refused without a crash, and
// a record that reads gives its report and writes back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backtest/BacktestRunLogPayload.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "backtest/runlog/RunLogText.h"
#include "platform/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  static const bool quiet = [] {
    installConsoleSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const RecordJson json = RecordJson::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  const auto decoded = decodeRunLogPayload(json);
  if (!decoded) return 0;
  const std::string text = makeRunLogText(*decoded, "/tmp/RunLogs");
  if (text.empty()) std::abort();
  std::vector<std::string> nonFinite;
  const std::string encoded = encodeRunLogJson(*decoded, &nonFinite);
  if (!nonFinite.empty()) std::abort();
  const auto again = decodeRunLogPayload(RecordJson::parse(encoded));
  if (!again || !(*again == *decoded)) std::abort();
  return 0;
}
