#pragma once

class QGuiApplication;

namespace brevants {

// Quitting (the last window closed, the desktop session ending) writes back what the stores still
// hold: the preferences' last turn, a save that failed, the activity log's pending save, the audit
// records, the newest alert of the history. A quit signal (SIGTERM, SIGINT, SIGHUP) and a normal
// exit reach the same flushes without Qt.
void flushStoresWhenQuitting(QGuiApplication& app);

// The application object's names, set before any window content is built.
void setApplicationNames();
// The start-up sequence, run once on the main thread when launching has finished.
void startApplication();

// Resets the watchlist to the built-in list when its stored version is older, or when it holds
// more symbols than a session can stream.
void migrateWatchlist();

}  // namespace brevants
