#pragma once

#include <set>
#include <string>

namespace brevants {

// Keeps the system from idling the application while any reason holds ("live" while the live
// session store is active, "backtest" while a backtest runs). Thread-safe.
void setProcessActivityReason(const std::string& reason, bool active);
// Begins the activity ("Halvex " + the reasons sorted and joined by " + ") when reasons exist
// and none is held; ends it when none remain. A held activity keeps the text it began with.
// Takes the reasons' lock (recursively, so setProcessActivityReason may call it with it held).
void refreshProcessActivity();

std::set<std::string> processActivityReasons();
bool isProcessActivityHeld();

}  // namespace brevants
