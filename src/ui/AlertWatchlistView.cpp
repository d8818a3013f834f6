/*
 * Builds the sheet for editing the list of streamed symbols and keeps it in step with the symbol
 * store and the running flag. Edits by field, preset, row button or key go to the store, and
 * render then redraws the count, notice, enabled controls and rows from the store's current list.
 * The store is the source of truth; the widgets hold only a copy of each symbol and its look.
 * Editing is refused while alerts run. Closing with Done writes the list to the preferences and
 * then calls the dismiss callback.
 */
#include "ui/AlertWatchlistView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "storage/SymbolListStore.h"
#include "storage/UserDefaultsManager.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"
#include "ui/TabChain.h"

namespace brevants {

// The order inside a group matters, because applyPreset keeps only the first names up to the
// limit. With a limit of 25, the 30 stocks would end at COST.
const std::vector<WatchlistPresetGroup>& watchlistPresetGroups() {
  static const auto* groups = new std::vector<WatchlistPresetGroup>{
      {fmt::format("Defaults — {} IEX-busy names", 25), defaultWatchlistSymbols()},
      {"Index & sector ETFs — 26",
       {"SPY", "QQQ",  "IWM", "DIA", "QQQM", "XLK", "XLF",  "XLE", "XLV", "XLI", "XLY", "XLP", "XLU",
        "XLB", "XLRE", "XLC", "SMH", "XBI",  "KRE", "ARKK", "GLD", "SLV", "TLT", "HYG", "EEM", "EFA"}},
      {"Mega-cap stocks — 30",
       {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA", "AVGO", "AMD", "ORCL",
        "CRM",  "NFLX", "CSCO", "INTC", "JPM",   "BAC",  "V",    "MA",   "UNH", "LLY",
        "JNJ",  "ABBV", "XOM",  "WMT",  "COST",  "HD",   "PG",   "KO",   "PEP", "DIS"}},
  };
  return *groups;
}

AlertWatchlistView::AlertWatchlistView(SymbolListStore& store, Published<bool>& isRunning, int maxSymbols,
                                       std::function<void()> dismiss, UserDefaultsManager& manager,
                                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      isRunning_(isRunning),
      maxSymbols_(maxSymbols),
      dismiss_(std::move(dismiss)),
      manager_(manager) {
  setFixedSize(560, 620);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(
      makeLabel("Watchlist", textFont(TextStyle::largeTitle, QFont::Bold), Palette::primaryText(), this), 0,
      Qt::AlignBaseline);
  titleRow->addStretch(1);
  count_ =
      makeLabel({}, monospaced(textFont(TextStyle::title3, QFont::DemiBold)), Palette::secondary(), this);
  titleRow->addWidget(count_, 0, Qt::AlignBaseline);
  column->addLayout(titleRow);

  auto* explanation =
      makeLabel(QString::fromStdString(fmt::format(
                    "The free Alpaca plan streams up to {} symbols from IEX. Busy names (big ETFs and "
                    "mega-caps) get the most bars, so alerts fire sooner.",
                    maxSymbols_)),
                textFont(TextStyle::subheadline), Palette::secondary(), this);
  explanation->setWordWrap(true);
  column->addWidget(explanation);

  // The icon and text sit in a widget of their own so that render can show or hide them together.
  lockRow_ = new QWidget(this);
  auto* lockLine = new QHBoxLayout(lockRow_);
  lockLine->setContentsMargins(0, 0, 0, 0);
  lockLine->setSpacing(6);
  const QFont callout = textFont(TextStyle::callout);
  auto* lockIcon = new QLabel(lockRow_);
  lockIcon->setPixmap(symbolPixmap("lock.fill", Palette::orange(), QFontMetrics(callout).height()));
  lockLine->addWidget(lockIcon);
  lock_ = makeLabel("Stop alerts to edit the watchlist.", callout, Palette::orange(), lockRow_);
  lockLine->addWidget(lock_);
  lockLine->addStretch(1);
  column->addWidget(lockRow_);

  auto* entry = new QHBoxLayout;
  entry->setSpacing(10);
  field_ = new QLineEdit(this);
  field_->setPlaceholderText("e.g. AAPL");
  field_->setFixedWidth(140);
  field_->setMinimumHeight(28);
  // Return in the field adds the ticker and ends there: it must not also reach the sheet's
  // default button.
  field_->installEventFilter(this);
  entry->addWidget(field_);
  add_ = makeProminentButton("Add", Palette::green(), this);
  connect(add_, &QPushButton::clicked, this, [this] { addTicker(); });
  entry->addWidget(add_);
  presets_ = new QToolButton(this);
  presets_->setText("Presets");
  presets_->setIcon(symbolImage("list.bullet.rectangle", Qt::white));
  presets_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button has no action of its own, so a plain click opens the menu.
  presets_->setPopupMode(QToolButton::InstantPopup);
  presets_->setToolTip("Replace the watchlist with a preset list");
  // The focus rule is joined on before the colours are filled in, so a %1 or %2 inside it would be
  // replaced too.
  presets_->setStyleSheet(
      (QString(
           "QToolButton { background: %1; color: white; border: 2px solid transparent; border-radius: 6px;"
           " padding: 3px 10px; font-weight: 600; } QToolButton:disabled { background: %2; }"
           " QToolButton::menu-indicator { image: none; }") +
       focusRingRule("QToolButton"))
          .arg(cssColor(Palette::orange()), cssColor(Palette::orange(), 0.4)));
  auto* menu = new QMenu(presets_);
  for (const auto& group : watchlistPresetGroups()) {
    auto* action = menu->addAction(literalButtonText(QString::fromStdString(group.title)));
    // The symbols are captured by value, so the action does not depend on the loop variable, which
    // is gone by the time it fires.
    connect(action, &QAction::triggered, this, [this, symbols = group.symbols] { applyPreset(symbols); });
  }
  presets_->setMenu(menu);
  entry->addWidget(presets_);
  entry->addStretch(1);
  column->addLayout(entry);

  notice_ = makeLabel({}, textFont(TextStyle::caption), Palette::red(), this);
  column->addWidget(notice_);

  list_ = new QListWidget(this);
  list_->setMinimumHeight(280);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->installEventFilter(this);
  column->addWidget(list_, 1);

  auto* footer = new QHBoxLayout;
  footer->addWidget(makeLabel("Changes apply the next time you start alerts.", textFont(TextStyle::caption),
                              Palette::secondary(), this));
  footer->addStretch(1);
  auto* doneButton = makeProminentButton("Done", Palette::blue(), this);
  doneButton->setDefault(true);
  connect(doneButton, &QPushButton::clicked, this, [this] { done(); });
  footer->addWidget(doneButton);
  column->addLayout(footer);

  // Either a changed list or a changed running flag redraws everything. The direct call after
  // these fills the sheet for the first time.
  ui::observe(this, store_.symbols, [this] { render(); });
  ui::observe(this, isRunning_, [this] { render(); });
  render();
}

// Tries to add the field's text. The limit is tested before the store is asked, so a full list
// gets its own message and the typed text stays in the field.
void AlertWatchlistView::addTicker() {
  if (isRunning_.get()) return;
  if (int(store_.symbols.get().size()) >= maxSymbols_) {
    errorMessage_ = fmt::format("The free Alpaca stream allows {} symbols. Remove one first.", maxSymbols_);
    render();
    return;
  }
  // An empty result means the ticker was added. On a refusal the text is left in place for
  // correction, and the message is shown by the render below.
  errorMessage_ = store_.add(field_->text().toStdString());
  if (!errorMessage_) field_->clear();
  render();
  // The ticker just added is the last row: the list shows it.
  if (!errorMessage_ && list_->count() > 0) list_->scrollToItem(list_->item(list_->count() - 1));
}

void AlertWatchlistView::applyPreset(const std::vector<std::string>& symbols) {
  if (isRunning_.get()) return;
  // Taking the smaller of the two sizes keeps the end iterator inside a preset shorter than the
  // limit.
  std::vector<std::string> list(symbols.begin(),
                                symbols.begin() + std::min<size_t>(symbols.size(), size_t(maxSymbols_)));
  store_.setSymbols(std::move(list));
  // A preset replaces the whole list, so an earlier refusal no longer applies.
  errorMessage_.reset();
  render();
}

// While alerts run nothing is written, but the sheet still closes.
void AlertWatchlistView::done() {
  if (!isRunning_.get()) {
    PlistValue list = PlistValue::array();
    for (const auto& s : store_.symbols.get()) list.push_back(s);
    manager_.set(SymbolListStore::storageKey, list);
  }
  if (dismiss_) dismiss_();
}

void AlertWatchlistView::removeSelectedRows() {
  if (isRunning_.get()) return;
  // Row numbers serve as offsets into the store because updateRows keeps the rows in the store's
  // order. They are all collected before anything is removed, since a removal shifts the rows
  // after it.
  std::set<std::size_t> offsets;
  for (auto* item : list_->selectedItems()) offsets.insert(size_t(list_->row(item)));
  if (offsets.empty()) return;
  // A refusal shown under the entry row stays: only an add, a preset or a row's own remove
  // button clears it.
  store_.removeAtOffsets(offsets);
  render();
}

bool AlertWatchlistView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      addTicker();
      // Returning true ends the event here; other keys go on to the field as usual.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Acts only while the list has the focus, so the same keys pressed elsewhere do not remove rows.
void AlertWatchlistView::keyPressEvent(QKeyEvent* event) {
  // The list's delete action: Delete or Backspace removes the selected rows.
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && list_->hasFocus()) {
    removeSelectedRows();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Safe to repeat at any time, since it derives each control's state from the store, the running
// flag and the last refusal.
void AlertWatchlistView::render() {
  const auto& symbols = store_.symbols.get();
  const int n = int(symbols.size());
  const bool running = isRunning_.get();
  count_->setText(QString::fromStdString(fmt::format("{} / {}", n, maxSymbols_)));
  // With a limit of 25, a count of 24 is grey, 25 orange and 26 red. A list over the limit is
  // still shown in full.
  setTextColor(count_, n < maxSymbols_    ? Palette::secondary()
                       : n == maxSymbols_ ? Palette::orange()
                                          : Palette::red());
  lockRow_->setVisible(running);
  const bool full = n >= maxSymbols_;
  field_->setEnabled(!running && !full);
  add_->setEnabled(!running && !full);
  // Presets stay available on a full list because they replace it instead of adding to it.
  presets_->setEnabled(!running);

  // A refusal takes precedence over the notice about a full list, which returns once the refusal
  // is cleared.
  if (errorMessage_) {
    notice_->setText(QString::fromStdString(*errorMessage_));
    setTextColor(notice_, Palette::red());
  } else if (full && !running) {
    notice_->setText("Watchlist is full. Remove a symbol to add another.");
    setTextColor(notice_, Palette::orange());
  } else {
    notice_->clear();
  }
  notice_->setVisible(!notice_->text().isEmpty());

  updateRows(symbols, running);
}

// The row must exist, as the item is used without a null check. The symbol is read from the item's
// data because the item itself has no text.
QString AlertWatchlistView::rowSymbol(int row) const {
  return list_->item(row)->data(Qt::UserRole).toString();
}

void AlertWatchlistView::dropRow(int row) {
  // A row's remove button may be the very sender of this update: the list lets its widget go
  // later, and its buttons lose their names at once so that nothing finds a stale one.
  if (auto* widget = list_->itemWidget(list_->item(row)))
    for (auto* child : widget->findChildren<QObject*>()) child->setObjectName({});
  // takeItem hands ownership of the item to the caller, so it has to be deleted here.
  delete list_->takeItem(row);
}

// Builds the widget for one row. What it shows depends on the symbol and the two flags, so
// updateRows stores those flags with the item and makes a new row when they change.
QWidget* AlertWatchlistView::makeRow(const std::string& symbol, bool overLimit, bool running) {
  auto* row = new QWidget(list_);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(6, 2, 6, 2);
  h->setSpacing(12);
  h->addWidget(makeLabel(QString::fromStdString(symbol), monospaced(textFont(TextStyle::headline)),
                         Palette::primaryText(), row));
  if (overLimit)
    h->addWidget(
        makeLabel(QString::fromStdString(fmt::format("over the {} limit · not streamed", maxSymbols_)),
                  textFont(TextStyle::caption), Palette::red(), row));
  h->addStretch(1);
  if (!running) {
    auto* remove = new QPushButton(row);
    remove->setFlat(true);
    remove->setIcon(symbolImage("minus.circle.fill", Palette::red()));
    remove->setIconSize(QSize(18, 18));
    remove->setToolTip(plainToolTip(QString::fromStdString("Remove " + symbol)));
    remove->setObjectName(QString::fromStdString("remove_" + symbol));
    // The symbol is captured instead of the row number, which would go stale as soon as an earlier
    // row is removed.
    connect(remove, &QPushButton::clicked, this, [this, symbol] {
      store_.remove(symbol);
      errorMessage_.reset();
      render();
    });
    h->addWidget(remove);
  }
  return row;
}

// Works in two passes: rows whose symbol has left the list are dropped, then the list is walked
// from the top, and before each step the rows above i already match it.
void AlertWatchlistView::updateRows(const std::vector<std::string>& symbols, bool running) {
  // Rows are changed where the list changed, never rebuilt: the list keeps its scroll position
  // through an add, a refusal or a removal.
  QScrollBar* bar = list_->verticalScrollBar();
  const int scrolled = bar->value();
  const std::set<QString> listed = [&] {
    std::set<QString> out;
    for (const auto& symbol : symbols) out.insert(QString::fromStdString(symbol));
    return out;
  }();
  bool changed = false;
  // Goes from the last row to the first so that a removal does not shift rows still to be checked.
  for (int row = list_->count() - 1; row >= 0; --row)
    if (!listed.count(rowSymbol(row))) {
      dropRow(row);
      changed = true;
    }
  for (int i = 0; i < int(symbols.size()); ++i) {
    const QString symbol = QString::fromStdString(symbols[size_t(i)]);
    const bool overLimit = i >= maxSymbols_;
    // For rows A, B, C and a new order C, A, B, the old C is dropped from the end and a new one
    // inserted at the top. A and B then match their places and are kept.
    if (i < list_->count() && rowSymbol(i) != symbol) {
      // The symbol moved (a preset reordered the list): its old row goes, a new one comes here.
      for (int row = i + 1; row < list_->count(); ++row)
        if (rowSymbol(row) == symbol) {
          dropRow(row);
          break;
        }
    }
    // A row's look follows its place (past the limit or not) and the lock.
    const QVariant shape = QVariantList{overLimit, running};
    if (i < list_->count() && rowSymbol(i) == symbol) {
      // Same symbol, same look: the row and its widget are left alone. Starting or stopping alerts
      // changes the flag for every row, so then all are remade.
      if (list_->item(i)->data(Qt::UserRole + 1) == shape) continue;
      dropRow(i);
    }
    changed = true;
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole, symbol);
    item->setData(Qt::UserRole + 1, shape);
    // The item has to be in the list before setItemWidget can attach a widget to it.
    list_->insertItem(i, item);
    QWidget* row = makeRow(symbols[size_t(i)], overLimit, running);
    // An item does not take its height from the attached widget, so the row's size is passed on
    // explicitly.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  // Rows are made after "Done": their remove buttons take the focus before it, in row order.
  if (changed) placeTabStopsAsDrawn(list_);
  // Restores the position from before the changes. After a successful add, addTicker scrolls to
  // the new row once this has returned.
  bar->setValue(scrolled);
}

}  // namespace brevants
