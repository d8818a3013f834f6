/*
 * Builds the dashboard window from a set of stores and keeps its parts in step with them. The
 * constructor stacks header, active strip, card grid and legal line in one column. It then
 * subscribes to the symbol list and the enabled timeframes, and a change in either leads to
 * refreshInputs(), which derives both lists again and hands them to header and grid. Header
 * signals and the legal link open sheets through present(), which holds one at a time in sheet_.
 * The view keeps references to the stores, so they must outlive it.
 */
#include "ui/BrevantsDashboardView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "storage/UserDefaultsManager.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/Bind.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsDisclaimerView.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/PhoneAlertsView.h"
#include "ui/Sheet.h"
#include "ui/SymbolImage.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants {

namespace {

// Shared by streamedSymbols() and the watchlist sheet, so the limit the sheet is given matches the
// cut made here.
constexpr int kStreamLimit = 30;

}  // namespace

// The values fill the struct by position, so a new store must take the same place in this list as
// in the declaration.
DashboardStores DashboardStores::shared() {
  return {
      AlpacaCredentialsStore::shared(),  SymbolListStore::shared(),         TradingSettingsStore::shared(),
      AlertVoiceSuite::shared(),         AlertSessionCoordinator::shared(), AlpacaWebSocketClient::shared(),
      AlertFeedStore::shared(),          AlertCardSnapshotStore::shared(),  PhoneAlertsStore::shared(),
      BrevantsDisclaimerStore::shared(), UserDefaultsManager::shared()};
}

LegalNoticeBar::LegalNoticeBar(const QString& text, std::function<void()> onReadFull, QWidget* parent)
    : QWidget(parent) {
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setObjectName("LegalNoticeBar");
  // Selecting by object name keeps the tint off the icon, label and link inside the bar.
  setStyleSheet(QString("#LegalNoticeBar { background: %1; }").arg(cssColor(QColor(0, 0, 0), 0.04)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolPixmap("exclamationmark.shield", Palette::secondary(), 12));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = makeLabel(text, textFont(TextStyle::caption2), Palette::secondary(), this);
  label->setWordWrap(true);
  row->addWidget(label, 1, Qt::AlignTop);
  row->addSpacing(8);
  // An empty callback leaves the bar with its text alone.
  if (onReadFull) {
    auto* link = makeLinkButton("Full disclosure", textFont(TextStyle::caption2), this);
    // The lambda takes over the callback, because the parameter is gone once the constructor
    // returns.
    connect(link, &QPushButton::clicked, this, [onReadFull = std::move(onReadFull)] { onReadFull(); });
    row->addWidget(link, 0, Qt::AlignTop);
  }
}

BrevantsDashboardView::BrevantsDashboardView(QWidget* parent)
    : BrevantsDashboardView(DashboardStores::shared(), parent) {}

BrevantsDashboardView::BrevantsDashboardView(DashboardStores stores, QWidget* parent)
    : QWidget(parent), stores_(stores) {
  setObjectName("BrevantsDashboardView");
  auto* column = makeWindowColumn(this);

  // The lambdas below capture these references and so reach the stores themselves, not locals of
  // the constructor; they stay valid as long as the stores live.
  auto& session = stores_.session;
  auto& feed = stores_.feed;
  header_ = new BrevantsHeaderBar(
      HeaderBarModel{session.isRunning, session.statusLine, [&session] { session.start(); },
                     [&session] { session.stop(); }, stores_.socket.barsReceived, feed.active, feed.history,
                     stores_.credentials, stores_.voice, stores_.phone},
      this);
  connect(header_, &BrevantsHeaderBar::keysRequested, this, &BrevantsDashboardView::showKeys);
  connect(header_, &BrevantsHeaderBar::settingsRequested, this, &BrevantsDashboardView::showSettings);
  connect(header_, &BrevantsHeaderBar::legalRequested, this, &BrevantsDashboardView::showDisclaimer);
  connect(header_, &BrevantsHeaderBar::watchlistRequested, this, &BrevantsDashboardView::showWatchlist);
  connect(header_, &BrevantsHeaderBar::phoneRequested, this, &BrevantsDashboardView::showPhone);
  column->addWidget(header_);
  column->addWidget(makeDivider(this));

  strip_ = new BrevantsActiveStrip(
      feed.active, [&feed](const std::string& id) { feed.performOnMain(id); }, this);
  column->addWidget(strip_);

  // The stretch below gives the grid the height the other rows leave over.
  grid_ = new AlertWatchlistCardGrid(gridTimeframes(), streamedSymbols(), stores_.snapshots, feed, this);
  column->addWidget(grid_, 1);

  column->addWidget(new LegalNoticeBar(
      "Alerts only — no orders placed. Alerts are not recommendations. Not investment advice. You decide "
      "every trade.",
      [this] { showDisclaimer(); }, this));

  // Subscribed only now because refreshInputs() dereferences header_ and grid_, which must both
  // exist by then.
  ui::observe(this, stores_.symbols.symbols, [this] { refreshInputs(); });
  ui::subscriptionsOf(this)->add(
      stores_.settings.enabledGranularities.subscribe([this](const auto&) { refreshInputs(); }));
  // The header is built without its counts, so this first call supplies them; the grid already got
  // the same lists in its constructor.
  refreshInputs();
}

// Keeps the list's order and cuts its tail: 45 symbols give the first 30, 12 give all 12, and an
// empty list gives an empty result.
std::vector<std::string> BrevantsDashboardView::streamedSymbols() const {
  const auto& all = stores_.symbols.symbols.get();
  return {all.begin(), all.begin() + std::min<size_t>(all.size(), kStreamLimit)};
}

std::vector<std::string> BrevantsDashboardView::gridTimeframes() const {
  auto ordered = stores_.settings.orderedEnabledGranularities();
  // With nothing enabled the grid still has three timeframes, and the header is given a count of
  // 3.
  if (ordered.empty()) return {"5m", "15m", "30m"};
  return ordered;
}

// Qt passes a key up to the parent when the focused child ignores it, so keys a child consumes do
// not arrive here. Whatever presses no button goes to the base class.
void BrevantsDashboardView::keyPressEvent(QKeyEvent* event) {
  if (isReturnKey(event) && pressFocusedButton(this)) return;
  QWidget::keyPressEvent(event);
}

// Each list is read once and used for both receivers, so the header's counts agree with the grid.
// They count what is left after the limit: 45 symbols and 2 timeframes give 30 and 2.
void BrevantsDashboardView::refreshInputs() {
  const auto symbols = streamedSymbols();
  const auto timeframes = gridTimeframes();
  header_->setCounts(int(symbols.size()), int(timeframes.size()));
  grid_->setInputs(timeframes, symbols);
}

// Callers construct the content first, so it already exists when the previous sheet closes. The
// content's close callback therefore cannot hold its dialog; it looks up sheet_ when it runs, by
// which time this method has set it.
void BrevantsDashboardView::present(QWidget* content, const QString& name) {
  if (sheet_) sheet_->close();
  sheet_ = presentSheet(this, content, name);
}

void BrevantsDashboardView::showKeys() {
  // The sheet opens on the stored keys, not on typing abandoned earlier.
  keyIDDraft_ = stores_.credentials.keyID.get();
  secretDraft_ = stores_.credentials.secretKey.get();
  present(new AlpacaKeysSheet(stores_.credentials, stores_.voice, keyIDDraft_, secretDraft_,
                              [this] {
                                // sheet_ is a QPointer and turns null when the dialog is
                                // destroyed, so a late call does nothing.
                                if (sheet_) sheet_->close();
                              }),
          "keysSheet");
}

void BrevantsDashboardView::showSettings() {
  // Built anew each time; locked while an alert session runs, for the sheet's whole life.
  present(new TradingSettingsSheet(
              stores_.settings, stores_.session.isRunning.get(),
              [this] {
                if (sheet_) sheet_->close();
              },
              stores_.symbols),
          "settingsSheet");
}

void BrevantsDashboardView::showDisclaimer() {
  auto* view = new BrevantsDisclaimerView(stores_.disclaimer, /*reviewOnly=*/true, [this] {
    if (sheet_) sheet_->close();
  });
  // Fixed before present(), so the sheet is made around content whose size is already settled.
  view->setFixedSize(720, 640);
  present(view, "disclaimerSheet");
}

// Passes isRunning itself, where the settings sheet gets only its value at opening, so this view
// can follow a session that starts or stops meanwhile.
void BrevantsDashboardView::showWatchlist() {
  present(new AlertWatchlistView(
              stores_.symbols, stores_.session.isRunning, kStreamLimit,
              [this] {
                if (sheet_) sheet_->close();
              },
              stores_.preferencesManager),
          "watchlistSheet");
}

// Works on the same phone store the header was given.
void BrevantsDashboardView::showPhone() {
  present(new PhoneAlertsView(stores_.phone,
                              [this] {
                                if (sheet_) sheet_->close();
                              }),
          "phoneSheet");
}

}  // namespace brevants
