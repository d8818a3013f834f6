#pragma once

#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "alerts/Brevant.h"

#include "ui/OncePerTurn.h"
#include "ui/cards/AlertCardSelection.h"
#include "ui/detail/AlertSessionPort.h"

class QVBoxLayout;

namespace brevants {

class AlertCardSnapshotStore;
class AlertFeedStore;
class AlertGranularitySectionView;
struct AlertCardSnapshot;
struct AlertGranularitySectionModel;

// The dashboard's body: one section per timeframe, one tile per symbol in each, matched to the
// card snapshots, the active alerts and the alert summaries. A click opens the card's detail sheet.
class AlertWatchlistCardGrid : public QScrollArea {
 public:
  // The per-section derivations, rebuilt for every render.
  static std::map<std::string, AlertCardSnapshot> sectionSnapshots(
      const std::string& granularity, const std::vector<std::string>& symbols,
      const std::map<std::string, AlertCardSnapshot>& snapshots);
  // Each card's newest active alert, for the cards of `symbols` on `granularity`.
  static std::map<std::string, Brevant> sectionAlerts(const std::string& granularity,
                                                      const std::vector<std::string>& symbols,
                                                      const ActiveAlerts& active);
  static std::map<std::string, AlertCardHistorySummary> sectionHistory(
      const std::string& granularity, const std::map<std::string, AlertCardHistorySummary>& summaries);
  static std::vector<AlertGranularitySectionModel> sections(
      const std::vector<std::string>& granularities, const std::vector<std::string>& symbols,
      const std::map<std::string, AlertCardSnapshot>& snapshots, const ActiveAlerts& active,
      const std::map<std::string, AlertCardHistorySummary>& summaries);

  // `session` defaults to the shared alert session; the detail sheet reads it.
  AlertWatchlistCardGrid(std::vector<std::string> granularities, std::vector<std::string> symbols,
                         AlertCardSnapshotStore& snapshots, AlertFeedStore& feed, QWidget* parent = nullptr,
                         std::optional<AlertSessionPort> session = std::nullopt);
  ~AlertWatchlistCardGrid() override;

  // The dashboard passes new lists when the watchlist or the enabled timeframes change.
  void setInputs(std::vector<std::string> granularities, std::vector<std::string> symbols);
  // Re-reads the stores and rebuilds what changed (also run on every publication of the snapshots).
  void render();

  const std::optional<AlertCardSelection>& selection() const { return selection_; }
  // Opens the card's detail sheet (what a tile click does).
  void open(const AlertCardSelection& selection);
  QWidget* detailSheet() const { return sheet_; }
  const std::vector<AlertGranularitySectionView*>& sectionViews() const { return sections_; }
  // How many tiles a change of the alerts or their history made the grid look at, and how many of
  // them it gave a new alert or summary, since the grid was made.
  uint64_t tilesExamined() const { return tilesExamined_; }
  uint64_t tilesRefreshed() const { return tilesRefreshed_; }
  // How many times the grid read the cards' summaries out of the history since it was made.
  uint64_t historyReads() const { return historyReads_; }

 private:
  void closeSheet();
  void activeChanged(const ActiveAlerts::Change& change);
  // A change of the alerts or their history: only the tiles whose alert or summary changed, found
  // from what came and went, never from a walk of the active alerts.
  void renderFeed();
  // Notes which tile shows which alert, after a render has given every tile its inputs.
  void indexTiles();
  // The summaries count the alerts of one day as today's: they are read anew when the history
  // changed or when a render finds that another day has begun, and otherwise kept. Returns the
  // summaries the tiles had when they were read anew.
  std::optional<std::map<std::string, AlertCardHistorySummary>> readSummaries(Date now);

  std::vector<std::string> granularities_;
  std::vector<std::string> symbols_;
  AlertCardSnapshotStore& snapshots_;
  AlertFeedStore& feed_;
  std::optional<AlertSessionPort> session_;
  std::optional<AlertCardSelection> selection_;
  QWidget* content_;
  QVBoxLayout* column_;
  std::vector<AlertGranularitySectionView*> sections_;
  QWidget* sheet_ = nullptr;
  // The section of each card key shown.
  std::unordered_map<std::string, AlertGranularitySectionView*> sectionOfCard_;
  // The alert each tile shows, by id: the card whose alert goes.
  std::unordered_map<std::string, std::string> cardOfShownAlert_;
  // The summaries the tiles were last given, and the start of the day they count as today.
  std::map<std::string, AlertCardHistorySummary> summaries_;
  std::optional<Date> summariesDay_;
  // What changed since the tiles last caught up.
  std::set<std::string> changedCards_;
  bool historyChanged_ = false;
  // An alert storm changes the active alerts and the history for every alert; the tiles catch up
  // once per turn of the event loop.
  OncePerTurn feedSoon_{[this] { renderFeed(); }};
  uint64_t tilesExamined_ = 0;
  uint64_t tilesRefreshed_ = 0;
  uint64_t historyReads_ = 0;
};

}  // namespace brevants
