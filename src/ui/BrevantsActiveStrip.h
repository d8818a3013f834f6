#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "platform/MainQueue.h"
#include "ui/ChipRow.h"
#include "ui/OncePerTurn.h"

class QAbstractScrollArea;
class QFrame;
class QLabel;
class QPushButton;

namespace brevants {

// The row of active alerts between the header and the card grid: one chip per alert, newest
// first, each with its countdown and a dismiss button. Takes no space when nothing is active.
//
// An alert storm must not cost the window more per alert as the row grows, so the row works as a
// list view does: it keeps every chip's width and place (ChipRow), builds widgets only for the
// chips in and near view, and catches up with the alerts that came and went once per turn of the
// event loop. Every chip keeps its size for its whole life, and the strip's height never changes
// while it shows, so nothing the row does reaches the window's layout.
//
// The chip that has the keyboard focus stays where the user sees it while others come and go, and
// Space or Return on a chip out of sight scrolls it into view instead of dismissing it.
class BrevantsActiveStrip : public QWidget {
  Q_OBJECT
 public:
  BrevantsActiveStrip(ActiveAlerts& active, std::function<void(const std::string& id)> dismiss,
                      QWidget* parent = nullptr);
  ~BrevantsActiveStrip() override;

  // The chips built, left to right: those in and near view (and the focused one), for tests and
  // screenshots.
  QList<QWidget*> chips() const;
  // Every chip of the row, built or not.
  size_t chipCount() const { return row_.size(); }
  // The alert ids of the row, left to right (tests and tools; never per alert).
  std::vector<std::string> chipIds() const;
  QAbstractScrollArea* scrollArea() const;
  // The marks at the edges that tell how many chips lie beyond them.
  QPushButton* moreLeft() const { return moreLeft_; }
  QPushButton* moreRight() const { return moreRight_; }
  // How many chip widgets were built and destroyed since the strip was made.
  uint64_t chipsBuilt() const { return chipsBuilt_; }
  uint64_t chipsDestroyed() const { return chipsDestroyed_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Chip {
    std::string id;
    QWidget* widget = nullptr;
    QLabel* countdown = nullptr;
    QPushButton* dismiss = nullptr;
    TimerToken timer;
  };
  // One change of the list, kept until the turn's render: an alert that came (with its chip's
  // width) or the id of one that went.
  struct Pending {
    std::string id;
    std::optional<int> width;
  };
  class Area;
  class DismissButton;

  void changed(const ActiveAlerts::Change& change);
  void render();
  // Builds the chips in and near view, destroys those beyond, and places them.
  void sync();
  void build(const Brevant& alert, int width, Chip& chip);
  void destroy(Chip& chip);
  int measure(const Brevant& alert);
  int contentWidth() const;
  int chipLeft(size_t index) const;  // in the row's coordinates
  void setRange();
  void updateEdges();
  void scrollByPage(int direction);
  // The scroll value that shows the chip at `index` whole, clear of the edge marks.
  int valueShowing(size_t index) const;
  void reveal(QWidget* focused);
  // Whether the chip shows whole, clear of the edge marks.
  bool inSight(const QWidget* chipWidget) const;
  int markWidth(bool right) const;
  // The focused chip's alert id: the control the strip's window gives the focus to, whether or not
  // the window is active.
  const std::string* focusedId() const;
  // Scrolls the chip at `index` into view, builds it and gives it the focus.
  void focusChip(size_t index, Qt::FocusReason reason);
  // Tab into the strip lands on its first chip, Shift+Tab on its last.
  void enterFromOutside(bool forward);
  // The control Tab (or Shift+Tab) reaches from the strip's place in the window's order.
  QWidget* stopBeside(bool next) const;

  ActiveAlerts& active_;
  std::function<void(const std::string&)> dismiss_;
  Area* scroll_ = nullptr;
  QFrame* divider_ = nullptr;
  // The strip's one stop in the window's Tab order, right after the header: it hands the focus to
  // the chips, which Tab then walks here. The chips take no place in the window's own order, so
  // that a new chip costs no walk along it.
  QWidget* tabAnchor_ = nullptr;
  QPushButton* moreLeft_ = nullptr;
  QPushButton* moreRight_ = nullptr;
  QIcon dismissIcon_;
  // Made once: every chip is measured with them when its alert comes.
  struct ChipFonts {
    QFont title, side, countdown;
    QFontMetrics titleMetrics{QFont()}, sideMetrics{QFont()}, countdownMetrics{QFont()};
    int textHeight = 0;
    int sideWidth[2] = {0, 0};  // long, short
  } fonts_;
  std::unordered_map<std::string, int> titleWidths_;
  std::unordered_map<int, int> countdownWidths_;  // by digits
  int chipHeight_ = 0;
  ChipRow row_;
  bool reset_ = true;  // the row is rebuilt from the list at the next render
  std::vector<Pending> pending_;
  OncePerTurn renderSoon_{[this] { render(); }};
  bool syncing_ = false;
  std::optional<bool> laidOut_;  // whether the strip was last laid out empty
  std::unordered_map<std::string, std::unique_ptr<Chip>> built_;
  std::vector<Chip*> shown_;  // the chips built, left to right
  uint64_t chipsBuilt_ = 0;
  uint64_t chipsDestroyed_ = 0;
};

}  // namespace brevants
