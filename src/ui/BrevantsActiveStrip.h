#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alerts/Brevant.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brevants {

// The row of active alerts between the header and the card grid: one chip per alert, newest
// first, each with its countdown and a dismiss button. Takes no space when nothing is active.
class BrevantsActiveStrip : public QWidget {
  Q_OBJECT
 public:
  BrevantsActiveStrip(Published<std::vector<Brevant>>& active,
                      std::function<void(const std::string& id)> dismiss, QWidget* parent = nullptr);
  ~BrevantsActiveStrip() override;

  // The chips as shown, for tests and screenshots.
  QList<QWidget*> chips() const;
  QScrollArea* scrollArea() const { return scroll_; }
  // The marks at the edges that tell how many chips lie beyond them.
  QPushButton* moreLeft() const { return moreLeft_; }
  QPushButton* moreRight() const { return moreRight_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Chip {
    QWidget* widget = nullptr;
    QLabel* countdown = nullptr;
    Date dismissAt;
    TimerToken timer;
  };
  void render();
  void updateEdges();
  int hiddenChips(bool right) const;
  void scrollByPage(int direction);
  QWidget* makeChip(const Brevant& alert, Chip& chip);
  static void refresh(Chip& chip);

  Published<std::vector<Brevant>>& active_;
  std::function<void(const std::string&)> dismiss_;
  QScrollArea* scroll_ = nullptr;
  QWidget* row_ = nullptr;
  QHBoxLayout* chipsLayout_ = nullptr;
  QPushButton* moreLeft_ = nullptr;
  QPushButton* moreRight_ = nullptr;
  // Chips keep their identity (the alert id) across re-renders, and each keeps the countdown
  // period it started with when it was built.
  std::map<std::string, Chip> chips_;
};

}  // namespace brevants
