#include "trading/OrderAuditLog.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/QuitFlush.h"
#include "storage/AppFolder.h"
#include "trading/CardBacktestReplay.h"

namespace brevants {

namespace {

// JSON has no text for NaN or infinity; a record holding one is refused rather than written with
// a null in its place.
bool holdsOnlyFiniteNumbers(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& member : value)
      if (!holdsOnlyFiniteNumbers(member)) return false;
  return true;
}

void reportDropped(const nlohmann::json& record, std::string_view reason) {
  const auto event = record.is_object() && record.contains("event") && record["event"].is_string()
                         ? record["event"].get<std::string>()
                         : std::string("?");
  consolePrint(fmt::format("Order audit record {} not written: {}", event, reason));
}

// The file of the New York day of `at`.
std::filesystem::path dayFile(const std::filesystem::path& folder, Date at) {
  return folder / (TimeZone::newYork().format(at, "yyyy-MM-dd") + ".jsonl");
}

}  // namespace

SerialQueue& liveAuditQueue() {
  static auto* queue = [] {
    auto* made = new SerialQueue("LiveAuditLog");
    // The day file's zone is looked up here, never for the first time while the process exits.
    TimeZone::newYork();
    // Records still queued when the process quits are written first.
    addQuitFlush([made] {
      if (made->hasThread() && !made->isCurrent()) made->sync([] {});
    });
    return made;
  }();
  return *queue;
}

std::filesystem::path orderAuditFolderURL() {
  return appSupportURL("OrderAudit");
}

std::filesystem::path orderAuditFileURL(Date at) {
  return dayFile(orderAuditFolderURL(), at);
}

void logLiveAuditEvent(const std::string& event, nlohmann::json fields) {
  if (isReplayingCardBacktestOnThisThread()) return;
  nlohmann::json record = fields.is_object() ? std::move(fields) : nlohmann::json::object();
  record["event"] = event;
  record["logged_at"] = now().iso8601();
  // The folder is read here, beside the caller's other reads of the environment: the audit
  // queue's thread never reads it while another thread may be changing it.
  liveAuditQueue().async([record = std::move(record), folder = orderAuditFolderURL()] {
    appendLiveAuditRecord(record, folder);
  });
}

void appendLiveAuditRecord(const nlohmann::json& record, const std::filesystem::path& folder) {
  if (!record.is_object() || !holdsOnlyFiniteNumbers(record)) {
    reportDropped(record, "not a valid JSON object");
    return;
  }
  std::string line;
  try {
    // nlohmann's objects keep their keys in sorted order, so the dump is already key-sorted.
    line = record.dump();
  } catch (const nlohmann::json::exception& error) {
    reportDropped(record, error.what());
    return;
  }
  line.push_back('\n');
  files::createDirectories(folder);
  // Opened for appending and created when missing: the day's earlier records are never replaced,
  // a record never continues a line cut short, and a record that fails leaves nothing of itself.
  if (auto written = files::appendLine(dayFile(folder, now()), line); !written)
    reportDropped(record, written.error());
}

}  // namespace brevants
