#include "ui/BrevantsHeaderBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "storage/AppFolder.h"
#include "ui/Bind.h"
#include "ui/SymbolImage.h"
#include "ui/Widgets.h"

namespace brevants {

namespace {

void setSymbol(QPushButton* button, const QString& symbol, const QColor& color) {
  button->setProperty("symbol", symbol);
  button->setIcon(symbolImage(symbol, color));
}

}  // namespace

BrevantsHeaderBar::BrevantsHeaderBar(HeaderBarModel model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);

  auto* title = new QVBoxLayout;
  title->setSpacing(2);
  title->addWidget(
      makeLabel("Brevants", textFont(TextStyle::title2, QFont::Bold), Palette::primaryText(), this));
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  dot_ = new QWidget(this);
  dot_->setFixedSize(7, 7);
  statusRow->addWidget(dot_);
  status_ = makeLabel({}, textFont(TextStyle::caption), Palette::secondary(), this);
  status_->setMaximumWidth(380);
  status_->setMinimumWidth(60);  // may shrink for the controls, but shows whole when there is room
  statusRow->addWidget(status_);
  statusRow->addStretch(1);
  title->addLayout(statusRow);
  row->addLayout(title);
  row->addStretch(1);

  auto* counts = new QVBoxLayout;
  counts->setSpacing(2);
  counts_ = makeLabel({}, textFont(TextStyle::caption, QFont::Medium), Palette::primaryText(), this);
  live_ = makeLabel({}, textFont(TextStyle::caption2), Palette::secondary(), this);
  auto* hint = makeLabel("Click a card for its chart and alert history", textFont(TextStyle::caption2),
                         QColor(60, 60, 67, 76), this);
  for (auto* l : {counts_, live_, hint}) counts->addWidget(l, 0, Qt::AlignRight);
  // The count lines keep their full width; the title's status line gives way first.
  hint->setMinimumWidth(hint->sizeHint().width());
  row->addLayout(counts);

  watchlist_ = makeBorderedButton("Watchlist", {}, Palette::orange(), this);
  setSymbol(watchlist_, "list.bullet", Palette::orange());
  watchlist_->setToolTip(
      QString::fromStdString(fmt::format("Choose up to {} symbols (free Alpaca IEX limit)", kStreamLimit)));
  connect(watchlist_, &QPushButton::clicked, this, &BrevantsHeaderBar::watchlistRequested);

  voice_ = makeBorderedButton("Voice", {}, {}, this);
  voice_->setCheckable(true);
  voice_->setToolTip("Speak long/short + symbol + timeframe on each alert");
  connect(voice_, &QPushButton::toggled, this, [this](bool on) {
    if (model_.voice.isEnabled.get() != on) model_.voice.isEnabled.set(on);
  });

  phone_ = makeBorderedButton("Phone", {}, {}, this);
  connect(phone_, &QPushButton::clicked, this, &BrevantsHeaderBar::phoneRequested);
  keys_ = makeBorderedButton({}, {}, {}, this);
  connect(keys_, &QPushButton::clicked, this, &BrevantsHeaderBar::keysRequested);
  settings_ = makeBorderedButton("Settings", {}, {}, this);
  setSymbol(settings_, "gearshape", Palette::primaryText());
  connect(settings_, &QPushButton::clicked, this, &BrevantsHeaderBar::settingsRequested);
  legal_ = makeBorderedButton("Legal", {}, {}, this);
  setSymbol(legal_, "doc.text", Palette::primaryText());
  legal_->setToolTip("Re-read the risk disclosure");
  connect(legal_, &QPushButton::clicked, this, &BrevantsHeaderBar::legalRequested);
  session_ = new QPushButton(this);
  connect(session_, &QPushButton::clicked, this, [this] {
    if (model_.isRunning.get()) {
      if (model_.stop) model_.stop();
    } else if (model_.start) {
      model_.start();
    }
  });
  for (auto* b : {watchlist_, voice_, phone_, keys_, settings_, legal_, session_}) row->addWidget(b);

  ui::observe(this, model_.isRunning, [this] { render(); });
  ui::observe(this, model_.statusLine, [this] { render(); });
  ui::observe(this, model_.barsReceived, [this] { render(); });
  ui::observe(this, model_.active, [this] { render(); });
  ui::observe(this, model_.history, [this] { render(); });
  ui::observe(this, model_.credentials.keyID, [this] { render(); });
  ui::observe(this, model_.credentials.secretKey, [this] { render(); });
  ui::observe(this, model_.voice.isEnabled, [this] { render(); });
  ui::observe(this, model_.phone.isLinked, [this] { render(); });
  ui::observe(this, model_.phone.isEnabled, [this] { render(); });
  render();
}

void BrevantsHeaderBar::setCounts(int watchCount, int tfCount) {
  watchCount_ = watchCount;
  tfCount_ = tfCount;
  render();
}

void BrevantsHeaderBar::render() {
  const bool running = model_.isRunning.get();
  dot_->setStyleSheet(QString("background: %1; border-radius: 3px;")
                          .arg((running ? Palette::green() : Palette::secondary()).name(QColor::HexArgb)));
  status_->setText(QString::fromStdString(model_.statusLine.get()));
  counts_->setText(QString::fromStdString(
      fmt::format("{} / {} symbols · {} timeframes · IEX", watchCount_, kStreamLimit, tfCount_)));
  counts_->setMinimumWidth(counts_->sizeHint().width());
  live_->setText(QString::fromStdString(fmt::format("Bars in: {} · Active alerts: {} · Saved: {}",
                                                    model_.barsReceived.get(), model_.active.get().size(),
                                                    model_.history.get().size())));
  live_->setMinimumWidth(live_->sizeHint().width());

  const bool voiceOn = model_.voice.isEnabled.get();
  voice_->setChecked(voiceOn);
  setSymbol(voice_, voiceOn ? "speaker.wave.2.fill" : "speaker.slash", Palette::primaryText());

  const bool linked = model_.phone.isLinked.get();
  setSymbol(phone_, linked && model_.phone.isEnabled.get() ? "iphone.radiowaves.left.and.right" : "iphone",
            Palette::primaryText());
  phone_->setToolTip(linked ? "Telegram phone alerts are linked" : "Get alerts on your phone via Telegram");

  const bool hasKeys = model_.credentials.hasKeys();
  keys_->setText(hasKeys ? "Alpaca keys" : "Add keys");
  setSymbol(keys_, hasKeys ? "checkmark.seal.fill" : "key.fill", Palette::primaryText());

  if (running) {
    session_->setText("Stop");
    session_->setToolTip("Stops the stream and writes a session log to " +
                         displayPath(appSupportURL("SessionLogs").string()));
    session_->setStyleSheet(prominentStyleSheet(Palette::red()));
    session_->setEnabled(true);
  } else {
    session_->setText("Start alerts");
    session_->setToolTip({});
    session_->setStyleSheet(prominentStyleSheet(Palette::blue()));
    session_->setEnabled(hasKeys);
  }
}

}  // namespace brevants
