#pragma once

#include <QDialog>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "platform/MainQueue.h"
#include "signals/Candlestick.h"
#include "ui/OncePerTurn.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/detail/AlertSessionPort.h"

class QLabel;
class QScrollArea;
class QWidget;
class QVBoxLayout;

namespace brevants {

class AlertCardSnapshotStore;
class AlertFeedStore;
class AlertCandlestickCanvas;
class IndicatorStripView;
class SegmentedPicker;

// One card shown large: price and change, status, timeframe switcher, the active alert, a
// 90-candle chart with alert markers and indicators, statistics, the alert history, the patterns
// seen on the card and the symbol on the other timeframes. It reads the stores and writes only
// its own view state.
class AlertCardDetailView : public QDialog {
 public:
  AlertCardDetailView(std::string symbol, std::vector<std::string> granularities, std::string granularity,
                      AlertCardSnapshotStore& snapshots, AlertFeedStore& feed, AlertSessionPort session,
                      QWidget* parent = nullptr);
  ~AlertCardDetailView() override;

  const std::string& granularity() const { return granularity_; }
  const std::vector<Candlestick>& candles() const { return candles_; }
  const std::optional<std::string>& selectedAlertID() const { return selectedAlertID_; }
  bool showAllHistory() const { return showAllHistory_; }
  int loadCount() const { return loadCount_; }
  // How many times the sheet has derived its model and brought its sections up to date.
  int renderCount() const { return renderCount_; }
  // The model of the latest render.
  AlertCardDetailModel model() const;

  // What the picker and the other-timeframe rows do.
  void setGranularity(const std::string& granularity);
  // What a click on a history row does.
  void toggleAlertSelection(const std::string& alertID);
  void toggleShowAllHistory();
  // Takes the card's candles as the session last published them (the snapshot's when the session
  // has none for the card).
  void loadCandles();

  // "Live · …", "Alerts stopped · showing saved history".
  QString statusText() const;
  QString footerText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<int64_t> currentRevision() const;
  const std::vector<Candlestick>& publishedCandles() const;
  // Keeps the chart of every timeframe the sheet can switch to published, the shown one asked
  // for first, so that a switch finds its chart already on the main thread.
  void followTimeframes();
  void follow(const std::string& granularity);
  void onSnapshotsChanged();
  void onChartsChanged();
  void onActiveChanged(const ActiveAlerts::Change& change);
  // Whether the alert is of the sheet's symbol on one of its timeframes.
  bool isOwn(const Brevant& alert) const;
  // Whether the history's alerts of the sheet's symbol differ from those of the latest render.
  bool ownHistoryChanged() const;
  void rememberOwnHistory();
  // The main queue's turn after a burst of feed publications: the footer, and a render only when
  // the burst changed something of the sheet's symbol.
  void catchUpWithFeed();
  void render();
  struct BodyKey;
  // The body's sections, top to bottom; an absent one takes no room.
  enum class Section { banner, chart, stats, history, patterns, others, count };
  void placeSection(Section section, QWidget* widget);
  void patchChart(const AlertCardDetailModel& model);
  void patchOtherTimeframes(const AlertCardDetailModel& model);
  void patchStats(const BodyKey& key);
  void patchHistory(const AlertCardDetailModel& model);
  void patchPatterns(const AlertCardDetailModel& model);
  QString expandText(size_t total) const;
  static std::vector<AlertHistoryTable::Row> historyRows(const AlertCardDetailModel& model);
  int patternColumns() const;
  QWidget* buildBanner(const Brevant& alert);
  QWidget* buildChartSection(const AlertCardDetailModel& model);
  QWidget* buildStatsRow(const BodyKey& key);
  QWidget* buildHistorySection(const AlertCardDetailModel& model);
  QWidget* buildPatternsSection(const AlertCardDetailModel& model);
  QWidget* buildOtherTimeframes(const AlertCardDetailModel& model);
  void buildHeader();
  void fitToWindow();
  void updateHeader(const AlertCardDetailModel& model);

  const std::string symbol_;
  const std::vector<std::string> granularities_;
  std::string granularity_;
  std::vector<Candlestick> candles_;
  std::optional<std::string> selectedAlertID_;
  bool showAllHistory_ = false;
  AlertCardSnapshotStore& snapshots_;
  AlertFeedStore& feed_;
  AlertSessionPort session_;

  // What the body shows; a publication that leaves it unchanged rebuilds nothing.
  std::unique_ptr<BodyKey> shownBody_;
  struct BodyParts;
  std::unique_ptr<BodyParts> parts_;
  std::array<QWidget*, static_cast<size_t>(Section::count)> sections_{};
  std::optional<int64_t> lastRevision_;
  bool loadedOnShow_ = false;
  int loadCount_ = 0;
  int renderCount_ = 0;
  // Since the latest render: an active alert of the sheet's symbol came or went, or the history
  // changed (perhaps only for other symbols).
  bool ownActiveChanged_ = false;
  bool historyChanged_ = false;
  // The ids of the history's alerts of the sheet's symbol at the latest render, newest first.
  std::vector<std::string> ownHistory_;
  // The ids of the active alerts the latest render shows (the card's and each other timeframe's
  // newest): the only ones whose going changes the sheet.
  std::vector<std::string> shownActive_;
  TimerToken countdown_;
  std::map<std::string, Subscription> followed_;  // by granularity

  QLabel* priceLabel_ = nullptr;
  QLabel* changeLabel_ = nullptr;
  QLabel* statusDot_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  SegmentedPicker* picker_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QLabel* footerLeft_ = nullptr;
  AlertCandlestickCanvas* canvas_ = nullptr;
  IndicatorStripView* strip_ = nullptr;
  // Declared last, so gone first: a catch-up still queued is dropped before what it renders goes.
  OncePerTurn feedSoon_{[this] { catchUpWithFeed(); }};
};

}  // namespace brevants
