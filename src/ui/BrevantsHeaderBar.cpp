#include "ui/BrevantsHeaderBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "storage/AppFolder.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/ElidingLabel.h"
#include "ui/Labels.h"
#include "ui/LiveFiguresLabel.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

namespace {

constexpr const char* kStartText = "Start alerts";
constexpr const char* kStopText = "Stop";

// The session button takes the room of the wider of its two texts, so the buttons beside it keep
// their places when "Start alerts" and "Stop" swap (a click aimed at one of them right after the
// swap would land beside it).
class SessionButton final : public QPushButton {
 public:
  explicit SessionButton(QWidget* parent) : QPushButton(parent) {}

  QSize sizeHint() const override {
    QSize hint = QPushButton::sizeHint();  // polishes first, so the style sheet's font counts
    for (const char* text : {kStartText, kStopText}) hint = hint.expandedTo(hintFor(QString::fromUtf8(text)));
    return hint;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  // What the button asks for while it shows `text`, measured as a text button measures itself.
  QSize hintFor(const QString& text) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    const QSize content = fontMetrics().size(Qt::TextShowMnemonic, text);
    option.rect.setSize(content);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
  }
};

// A new icon costs a re-layout of its button: it is drawn and set only when its symbol or colour
// changes.
void setSymbol(QPushButton* button, const QString& symbol, const QColor& color) {
  const QString key = symbol + QLatin1Char(' ') + color.name(QColor::HexArgb);
  if (button->property("symbolKey").toString() == key) return;
  button->setProperty("symbolKey", key);
  button->setProperty("symbol", symbol);
  button->setIcon(symbolImage(symbol, color));
}

}  // namespace

BrevantsHeaderBar::BrevantsHeaderBar(HeaderBarModel model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(14, 14, 14, 14);
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(10);

  titleBlock_ = new QWidget(this);
  auto* title = new QVBoxLayout(titleBlock_);
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(2);
  title_ =
      makeLabel("Brevants", textFont(TextStyle::title2, QFont::Bold), Palette::primaryText(), titleBlock_);
  title->addWidget(title_);
  statusRow_ = new QWidget(titleBlock_);
  auto* statusRow = new QHBoxLayout(statusRow_);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(6);
  dot_ = new QWidget(statusRow_);
  dot_->setFixedSize(7, 7);
  statusRow->addWidget(dot_);
  // The status line changes with every attempt to reach the stream, and an error may be long: it
  // keeps one line whatever it says, ending with "…" where it has to with its whole text in the
  // tooltip, so the header and the window under it never move with it.
  status_ = new ElidingLabel(statusRow_);
  status_->setFont(textFont(TextStyle::caption));
  setTextColor(status_, Palette::secondary());
  statusRow->addWidget(status_, 1);
  statusRow_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  title->addWidget(statusRow_);

  countsBlock_ = new QWidget(this);
  auto* counts = new QVBoxLayout(countsBlock_);
  counts->setContentsMargins(0, 0, 0, 0);
  counts->setSpacing(2);
  counts_ = makeLabel({}, textFont(TextStyle::caption, QFont::Medium), Palette::primaryText(), countsBlock_);
  live_ = new LiveFiguresLabel(countsBlock_);
  live_->setFont(textFont(TextStyle::caption2));
  setTextColor(live_, Palette::secondary());
  // The line repaints many times a second: filled with the window colour it sits on, it is opaque,
  // so the header and window beneath it are not painted again each time.
  live_->setAutoFillBackground(true);
  auto* hint = makeLabel("Click a card for its chart and alert history", textFont(TextStyle::caption2),
                         QColor(60, 60, 67, 76), countsBlock_);
  for (QLabel* l : {counts_, static_cast<QLabel*>(live_), hint}) counts->addWidget(l, 0, Qt::AlignRight);
  countsBlock_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  controls_ = new QWidget(this);
  auto* controlRow = new QHBoxLayout(controls_);
  controlRow->setContentsMargins(0, 0, 0, 0);
  controlRow->setSpacing(12);
  controls_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  watchlist_ = makeBorderedButton("Watchlist", {}, Palette::orange(), controls_);
  setSymbol(watchlist_, "list.bullet", Palette::orange());
  watchlist_->setToolTip(
      QString::fromStdString(fmt::format("Choose up to {} symbols (free Alpaca IEX limit)", kStreamLimit)));
  connect(watchlist_, &QPushButton::clicked, this, &BrevantsHeaderBar::watchlistRequested);

  voice_ = makeBorderedButton("Voice", {}, {}, controls_);
  voice_->setCheckable(true);
  voice_->setToolTip("Speak long/short + symbol + timeframe on each alert");
  connect(voice_, &QPushButton::toggled, this, [this](bool on) {
    if (model_.voice.isEnabled.get() != on) model_.voice.isEnabled.set(on);
  });

  phone_ = makeBorderedButton("Phone", {}, {}, controls_);
  connect(phone_, &QPushButton::clicked, this, &BrevantsHeaderBar::phoneRequested);
  keys_ = makeBorderedButton({}, {}, {}, controls_);
  connect(keys_, &QPushButton::clicked, this, &BrevantsHeaderBar::keysRequested);
  settings_ = makeBorderedButton("Settings", {}, {}, controls_);
  setSymbol(settings_, "gearshape", Palette::primaryText());
  connect(settings_, &QPushButton::clicked, this, &BrevantsHeaderBar::settingsRequested);
  legal_ = makeBorderedButton("Legal", {}, {}, controls_);
  setSymbol(legal_, "doc.text", Palette::primaryText());
  legal_->setToolTip("Re-read the risk disclosure");
  connect(legal_, &QPushButton::clicked, this, &BrevantsHeaderBar::legalRequested);
  session_ = new SessionButton(controls_);
  connect(session_, &QPushButton::clicked, this, [this] {
    if (model_.isRunning.get()) {
      if (model_.stop) model_.stop();
    } else if (model_.start) {
      model_.start();
    }
  });
  for (auto* b : {watchlist_, voice_, phone_, keys_, settings_, legal_, session_}) controlRow->addWidget(b);
  placeBlocks(true);

  ui::observe(this, model_.isRunning, [this] { render(); });
  ui::observe(this, model_.statusLine, [this] { render(); });
  // The live figures change with every bar and alert: they redraw their own line only.
  ui::observe(this, model_.barsReceived, [this] { renderBarCount(); });
  ui::observe(this, model_.active, [this] { liveSoon_.request(); });
  ui::observe(this, model_.history, [this] { liveSoon_.request(); });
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

BrevantsHeaderBar::~BrevantsHeaderBar() {
  barCountPause_.cancel();
}

void BrevantsHeaderBar::renderBarCount() {
  if (barCountPause_) {
    barCountWaiting_ = true;
    return;
  }
  renderLive();
  barCountPause_ = mainQueue().postAfter(kBarCountInterval, [this] {
    barCountPause_ = {};
    if (std::exchange(barCountWaiting_, false)) renderBarCount();
  });
}

void BrevantsHeaderBar::renderLive() {
  if (setLiveText()) updateRows();
}

bool BrevantsHeaderBar::setLiveText() {
  const size_t active = model_.active.get().size();
  const size_t saved = model_.history.get().size();
  if (liveTail_.isEmpty() || active != liveActive_ || saved != liveSaved_) {
    liveTail_ = QString::fromStdString(fmt::format(" · Active alerts: {} · Saved: {}", active, saved));
    liveActive_ = active;
    liveSaved_ = saved;
  }
  return live_->setFigures(QStringLiteral("Bars in: ") + QString::number(model_.barsReceived.get()),
                           liveTail_);
}

QLabel* BrevantsHeaderBar::liveLabel() const {
  return live_;
}

void BrevantsHeaderBar::render() {
  const bool running = model_.isRunning.get();
  setStyleSheetIfChanged(dot_,
                         QString("background: %1; border-radius: 3px;")
                             .arg((running ? Palette::green() : Palette::secondary()).name(QColor::HexArgb)));
  // The row layout is measured again only when a text it holds changed; the status line holds no
  // room of its own.
  const auto texts = [this] { return std::tuple(counts_->text(), live_->text(), keys_->text()); };
  const auto textsBefore = texts();
  status_->setFullText(QString::fromStdString(model_.statusLine.get()));
  counts_->setText(QString::fromStdString(
      fmt::format("{} / {} symbols · {} timeframes · IEX", watchCount_, kStreamLimit, tfCount_)));
  setLiveText();

  const bool voiceOn = model_.voice.isEnabled.get();
  voice_->setChecked(voiceOn);
  setSymbol(voice_, voiceOn ? "speaker.wave.2.fill" : "speaker.slash", Palette::primaryText());

  const bool linked = model_.phone.isLinked.get();
  setSymbol(phone_, linked && model_.phone.isEnabled.get() ? "iphone.radiowaves.left.and.right" : "iphone",
            Palette::primaryText());
  setToolTipIfChanged(phone_,
                      linked ? "Telegram phone alerts are linked" : "Get alerts on your phone via Telegram");

  const bool hasKeys = model_.credentials.hasKeys();
  keys_->setText(hasKeys ? "Alpaca keys" : "Add keys");
  setSymbol(keys_, hasKeys ? "checkmark.seal.fill" : "key.fill", Palette::primaryText());

  if (running) {
    session_->setText(kStopText);
    setToolTipIfChanged(session_, plainToolTip("Stops the stream and writes a session log to " +
                                               displayPath(appSupportURL("SessionLogs").string())));
    setStyleSheetIfChanged(session_, prominentStyleSheet(Palette::red()));
    session_->setEnabled(true);
  } else {
    session_->setText(kStartText);
    setToolTipIfChanged(session_, {});
    setStyleSheetIfChanged(session_, prominentStyleSheet(Palette::blue()));
    session_->setEnabled(hasKeys);
  }
  if (texts() != textsBefore) updateRows();
}

int BrevantsHeaderBar::oneRowWidth() const {
  const QMargins m = grid_->contentsMargins();
  return m.left() + title_->sizeHint().width() + grid_->horizontalSpacing() +
         countsBlock_->sizeHint().width() + grid_->horizontalSpacing() + controls_->sizeHint().width() +
         m.right();
}

void BrevantsHeaderBar::placeBlocks(bool oneRow) {
  oneRow_ = oneRow;
  for (QWidget* block : {titleBlock_, countsBlock_, controls_, statusRow_}) grid_->removeWidget(block);
  titleBlock_->layout()->removeWidget(statusRow_);
  grid_->addWidget(titleBlock_, 0, 0, Qt::AlignVCenter);
  grid_->addWidget(countsBlock_, 0, 1, Qt::AlignVCenter | Qt::AlignRight);
  if (oneRow) {
    // The status line has the header's whole width under the row: an error is read as far as
    // the window allows, and a wider window never shows less of it than a narrower one.
    grid_->addWidget(controls_, 0, 2, Qt::AlignVCenter);
    grid_->addWidget(statusRow_, 1, 0, 1, 3);
    grid_->setVerticalSpacing(4);
  } else {
    titleBlock_->layout()->addWidget(statusRow_);
    grid_->addWidget(controls_, 1, 0, 1, 2, Qt::AlignVCenter | Qt::AlignRight);
    grid_->setVerticalSpacing(10);
  }
  // Moved into another layout, the line would show only a turn later.
  statusRow_->show();
  grid_->setColumnStretch(0, 1);
}

void BrevantsHeaderBar::updateRows() {
  const bool oneRow = width() >= oneRowWidth();
  if (oneRow != oneRow_) placeBlocks(oneRow);
}

void BrevantsHeaderBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateRows();
}

QSize BrevantsHeaderBar::minimumSizeHint() const {
  // Two rows: the controls under the title and the counts.
  const QMargins m = grid_->contentsMargins();
  const int top = title_->sizeHint().width() + grid_->horizontalSpacing() + countsBlock_->sizeHint().width();
  return {m.left() + std::max(top, controls_->sizeHint().width()) + m.right(),
          QWidget::minimumSizeHint().height()};
}

}  // namespace brevants
