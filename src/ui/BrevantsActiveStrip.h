#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "alerts/Brevant.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "ui/OncePerTurn.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brevants {

// The row of active alerts between the header and the card grid: one chip per alert, newest
// first, each with its countdown and a dismiss button. Takes no space when nothing is active.
//
// An alert storm must not cost the window more per alert as the row grows. The row is brought up
// to date at most once per turn of the event loop, only the chips that came or went are built or
// destroyed, and chips keep their places on a track that slides under the row: a new alert at the
// front and an expired one at the back move no other chip. Every chip keeps its size for its whole
// life, and the strip's height never changes while it shows, so nothing the row does reaches the
// window's layout.
class BrevantsActiveStrip : public QWidget {
  Q_OBJECT
 public:
  BrevantsActiveStrip(ActiveAlerts& active, std::function<void(const std::string& id)> dismiss,
                      QWidget* parent = nullptr);
  ~BrevantsActiveStrip() override;

  // The chips as shown, left to right, for tests and screenshots.
  QList<QWidget*> chips() const;
  QScrollArea* scrollArea() const { return scroll_; }
  // The marks at the edges that tell how many chips lie beyond them.
  QPushButton* moreLeft() const { return moreLeft_; }
  QPushButton* moreRight() const { return moreRight_; }
  // At most this many chips are built in one turn; the rest follow in the next turns.
  static constexpr int kChipsBuiltPerTurn = 256;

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
    int width = 0;
    int x = -1;         // on the track; -1 until placed
    uint64_t seen = 0;  // the render that last found the chip's alert active
  };
  void render();
  void buildChip(const Brevant& alert, Chip& chip);
  void placeChips();
  void placeRow();
  void updateEdges();
  int chipX(const Chip& chip) const;  // in the row's coordinates
  int hiddenChips(bool right) const;
  void scrollByPage(int direction);
  void reveal(QWidget* focused);
  int markWidth(bool right) const;
  // Tab into the strip lands on its first chip, Shift+Tab on its last.
  void enterFromOutside(bool forward);
  // The control Tab (or Shift+Tab) reaches from the strip's place in the window's order.
  QWidget* stopBeside(bool next) const;
  int chipOf(const QWidget* focused) const;  // its index in shown_, or -1

  ActiveAlerts& active_;
  std::function<void(const std::string&)> dismiss_;
  QScrollArea* scroll_ = nullptr;
  QFrame* divider_ = nullptr;
  QWidget* row_ = nullptr;
  // Holds the chips; it slides under the row so that the chips need not move.
  QWidget* track_ = nullptr;
  // The strip's one stop in the window's Tab order, right after the header: it hands the focus to
  // the chips, which Tab then walks here. The chips take no place in the window's own order, so
  // that a new chip costs no walk along it.
  QWidget* tabAnchor_ = nullptr;
  QPushButton* moreLeft_ = nullptr;
  QPushButton* moreRight_ = nullptr;
  QIcon dismissIcon_;
  // Made once: a burst builds hundreds of chips in one turn.
  struct ChipFonts {
    QFont title, side, countdown;
    QFontMetrics countdownMetrics{QFont()};
  } chipFonts_;
  int rowHeight_ = 0;
  int contentLeft_ = 0;  // where the row's content starts on the track
  int contentWidth_ = 0;
  OncePerTurn renderSoon_{[this] { render(); }};
  std::optional<bool> laidOut_;  // whether the strip was last laid out empty
  uint64_t renders_ = 0;
  // Left to right; each chip keeps its identity (the alert id) and its countdown period.
  std::unordered_map<std::string, std::unique_ptr<Chip>> chips_;
  std::vector<Chip*> shown_;
};

}  // namespace brevants
