#pragma once

namespace brevants {

// The application object's names, set before any window content is built.
void setApplicationNames();
// The start-up sequence, run once on the main thread when launching has finished.
void startApplication();

// Resets the watchlist to the built-in list when its stored version is older, or when it holds
// more symbols than a session can stream.
void migrateWatchlist();

}  // namespace brevants
