/*
 * Declares a widget that edits a symbol list together with the preset group type it can offer. The
 * view is handed its store, running flag and settings manager by reference and its way of closing
 * as a callback, so it owns none of the data behind them. The accessors hand out the child widgets
 * themselves, not copies.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace brevants {

class SymbolListStore;
class UserDefaultsManager;

struct WatchlistPresetGroup {
  std::string title;
  std::vector<std::string> symbols;
};
const std::vector<WatchlistPresetGroup>& watchlistPresetGroups();

// The watchlist editor: add and remove symbols, or take a preset list. Locked while an alert
// session runs, because a running session keeps the symbols it started with.
class AlertWatchlistView : public QWidget {
  Q_OBJECT
 public:
  AlertWatchlistView(SymbolListStore& store, Published<bool>& isRunning, int maxSymbols,
                     std::function<void()> dismiss, UserDefaultsManager& manager, QWidget* parent = nullptr);

  void addTicker();
  void applyPreset(const std::vector<std::string>& symbols);
  void done();

  QLineEdit* tickerField() const { return field_; }
  QPushButton* addButton() const { return add_; }
  QToolButton* presetsButton() const { return presets_; }
  QLabel* countLabel() const { return count_; }
  QLabel* noticeLabel() const { return notice_; }
  QLabel* lockLabel() const { return lock_; }
  QListWidget* list() const { return list_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Qt calls this only for objects on which this view was installed as an event filter; returning
  // true keeps the event from reaching them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void removeSelectedRows();
  void updateRows(const std::vector<std::string>& symbols, bool running);
  QWidget* makeRow(const std::string& symbol, bool overLimit, bool running);
  QString rowSymbol(int row) const;
  void dropRow(int row);

  // Held by reference, like the flag and the manager below, so all three must outlive the view.
  SymbolListStore& store_;
  Published<bool>& isRunning_;
  int maxSymbols_;
  std::function<void()> dismiss_;
  UserDefaultsManager& manager_;
  std::optional<std::string> errorMessage_;
  // The widget pointers start null, so an accessor gives null until its widget has been created.
  QLabel* count_ = nullptr;
  QWidget* lockRow_ = nullptr;
  QLabel* lock_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* add_ = nullptr;
  QToolButton* presets_ = nullptr;
  QLabel* notice_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace brevants
