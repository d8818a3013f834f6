#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Date.h"
#include "platform/SerialQueue.h"

namespace brevants {

// The append-only record of live entry decisions: one JSON object per line with sorted keys, one
// file per New York calendar day under the application folder's "OrderAudit". Nothing reads the
// files back; nothing is recorded while a card backtest replays.

// Any thread; returns at once. `fields` is a JSON object; its "event" and "logged_at" are
// replaced by the event name and the current time (ISO 8601, UTC).
void logLiveAuditEvent(const std::string& event, nlohmann::json fields);

// The serial queue "LiveAuditLog" on which every audit file operation runs.
SerialQueue& liveAuditQueue();

// On `liveAuditQueue` only: appends the record to the file of the current New York day in
// `folder` (the audit folder as it stood when the record was queued). A record that cannot be
// written is dropped with one console line that says why, and leaves nothing of itself.
void appendLiveAuditRecord(const nlohmann::json& record, const std::filesystem::path& folder);

// The application folder's "OrderAudit", read from the environment at the call.
std::filesystem::path orderAuditFolderURL();
// The day file that a record written at `at` goes to.
std::filesystem::path orderAuditFileURL(Date at);

}  // namespace brevants
