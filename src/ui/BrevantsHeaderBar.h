#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "alerts/Brevant.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "ui/ElidingLabel.h"
#include "ui/OncePerTurn.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace brevants {

class AlpacaCredentialsStore;
class AlertVoiceSuite;
class LiveFiguresLabel;
class PhoneAlertsStore;

// What the header observes and calls; the dashboard wires it to the process-wide stores.
struct HeaderBarModel {
  Published<bool>& isRunning;
  Published<std::string>& statusLine;
  std::function<void()> start;
  std::function<void()> stop;
  Published<int64_t>& barsReceived;
  ActiveAlerts& active;
  const Published<std::vector<Brevant>>& history;
  AlpacaCredentialsStore& credentials;
  AlertVoiceSuite& voice;
  PhoneAlertsStore& phone;
};

// The dashboard's top row: product, session status, counts and every control of the window.
class BrevantsHeaderBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStreamLimit = 30;
  // The bar count is shown at most this often (seconds): a count changing every frame cannot be
  // read, and under a flood of bars each showing costs the window a repaint.
  static constexpr double kBarCountInterval = 0.1;

  BrevantsHeaderBar(HeaderBarModel model, QWidget* parent = nullptr);
  ~BrevantsHeaderBar() override;
  void setCounts(int watchCount, int tfCount);

  ElidingLabel* statusLabel() const { return status_; }
  // True while title, counts and controls share one row, over the status line; narrower, the
  // controls move below and the status line goes under the title. The width alone decides.
  bool isOneRow() const { return oneRow_; }
  QSize minimumSizeHint() const override;
  QLabel* countsLabel() const { return counts_; }
  QLabel* liveLabel() const;
  QPushButton* sessionButton() const { return session_; }
  QPushButton* keysButton() const { return keys_; }
  QPushButton* voiceButton() const { return voice_; }
  QPushButton* phoneButton() const { return phone_; }
  QPushButton* watchlistButton() const { return watchlist_; }
  QPushButton* settingsButton() const { return settings_; }
  QPushButton* legalButton() const { return legal_; }
  // The symbol image names currently shown, for tests.
  QString voiceSymbol() const { return voice_->property("symbol").toString(); }
  QString phoneSymbol() const { return phone_->property("symbol").toString(); }
  QString keysSymbol() const { return keys_->property("symbol").toString(); }

 Q_SIGNALS:
  void watchlistRequested();
  void phoneRequested();
  void keysRequested();
  void settingsRequested();
  void legalRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void renderLive();
  // Shows a new bar count now, or with the first showing kBarCountInterval after the last one.
  void renderBarCount();
  // Sets the live figures' line; true when its text changed.
  bool setLiveText();
  int oneRowWidth() const;
  void placeBlocks(bool oneRow);
  void updateRows();

  HeaderBarModel model_;
  int watchCount_ = 0;
  int tfCount_ = 0;
  QWidget* dot_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QWidget* titleBlock_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QWidget* countsBlock_ = nullptr;
  QWidget* controls_ = nullptr;
  bool oneRow_ = true;
  ElidingLabel* status_ = nullptr;
  QLabel* counts_ = nullptr;
  LiveFiguresLabel* live_ = nullptr;
  // The live line's text after the bar count, and the figures it was written from.
  QString liveTail_;
  size_t liveActive_ = 0;
  size_t liveSaved_ = 0;
  // Set while a bar count was shown less than kBarCountInterval ago.
  TimerToken barCountPause_;
  // A burst of alerts changes the counts once, after it.
  OncePerTurn liveSoon_{[this] { renderLive(); }};
  bool barCountWaiting_ = false;
  QPushButton* watchlist_ = nullptr;
  QPushButton* voice_ = nullptr;
  QPushButton* phone_ = nullptr;
  QPushButton* keys_ = nullptr;
  QPushButton* settings_ = nullptr;
  QPushButton* legal_ = nullptr;
  QPushButton* session_ = nullptr;
};

}  // namespace brevants
