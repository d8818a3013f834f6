#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QDialog;

namespace brevants {

class AlertCardSnapshotStore;
class AlertFeedStore;
class AlertSessionCoordinator;
class AlertVoiceSuite;
class AlertWatchlistCardGrid;
class AlpacaCredentialsStore;
class AlpacaWebSocketClient;
class BrevantsActiveStrip;
class BrevantsDisclaimerStore;
class BrevantsHeaderBar;
class PhoneAlertsStore;
class SymbolListStore;
class TradingSettingsStore;
class UserDefaultsManager;

// The stores the dashboard shows; the default is the process-wide instances.
struct DashboardStores {
  AlpacaCredentialsStore& credentials;
  SymbolListStore& symbols;
  TradingSettingsStore& settings;
  AlertVoiceSuite& voice;
  AlertSessionCoordinator& session;
  AlpacaWebSocketClient& socket;
  AlertFeedStore& feed;
  AlertCardSnapshotStore& snapshots;
  PhoneAlertsStore& phone;
  BrevantsDisclaimerStore& disclaimer;
  UserDefaultsManager& preferencesManager;
  static DashboardStores shared();
};

// The legal line at the foot of the dashboard.
class LegalNoticeBar : public QWidget {
  Q_OBJECT
 public:
  LegalNoticeBar(const QString& text, std::function<void()> onReadFull, QWidget* parent = nullptr);
};

// The window's content once the disclosure is accepted: header, active alerts, card grid and
// legal line, and the sheets the header opens.
class BrevantsDashboardView : public QWidget {
  Q_OBJECT
 public:
  explicit BrevantsDashboardView(QWidget* parent = nullptr);
  BrevantsDashboardView(DashboardStores stores, QWidget* parent = nullptr);

  // The first 30 watchlist symbols: what an alert session streams.
  std::vector<std::string> streamedSymbols() const;
  // The enabled timeframes coarsest first, or 5m, 15m, 30m when none is enabled.
  std::vector<std::string> gridTimeframes() const;

  BrevantsHeaderBar* header() const { return header_; }
  BrevantsActiveStrip* strip() const { return strip_; }
  AlertWatchlistCardGrid* grid() const { return grid_; }
  QDialog* openSheet() const { return sheet_; }

  void showKeys();
  void showSettings();
  void showDisclaimer();
  void showWatchlist();
  void showPhone();

 protected:
  // Return presses the focused button, as on the desktop; Qt's buttons take only Space outside a
  // dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshInputs();
  void present(QWidget* content, const QString& name);

  DashboardStores stores_;
  BrevantsHeaderBar* header_ = nullptr;
  BrevantsActiveStrip* strip_ = nullptr;
  AlertWatchlistCardGrid* grid_ = nullptr;
  QPointer<QDialog> sheet_;
  std::string keyIDDraft_;
  std::string secretDraft_;
};

}  // namespace brevants
