#pragma once

#include <QDialog>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "signals/Candlestick.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/AlertSessionPort.h"

class QLabel;
class QScrollArea;
class QWidget;

namespace brevants {

class AlertCardSnapshotStore;
class AlertFeedStore;
class DetailBody;
class DetailFeedCatchUp;
class DetailHeaderSection;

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
  void render();
  int patternColumns() const;
  void buildFrame();
  void fitToWindow();

  const std::string symbol_;
  const std::vector<std::string> granularities_;
  std::string granularity_;
  std::vector<Candlestick> candles_;
  std::optional<std::string> selectedAlertID_;
  bool showAllHistory_ = false;
  AlertCardSnapshotStore& snapshots_;
  AlertFeedStore& feed_;
  AlertSessionPort session_;

  std::optional<int64_t> lastRevision_;
  bool loadedOnShow_ = false;
  int loadCount_ = 0;
  int renderCount_ = 0;
  TimerToken countdown_;
  std::map<std::string, Subscription> followed_;  // by granularity

  std::unique_ptr<DetailHeaderSection> header_;
  QScrollArea* scroll_ = nullptr;
  QLabel* footerLeft_ = nullptr;
  std::unique_ptr<DetailBody> body_;
  // Declared last, so gone first: a catch-up still queued is dropped before what it renders goes.
  std::unique_ptr<DetailFeedCatchUp> feedCatchUp_;
};

}  // namespace brevants
