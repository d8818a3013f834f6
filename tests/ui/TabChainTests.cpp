#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ui/TabChain.h"

namespace brevants {
namespace {

QPushButton* button(const char* name, QWidget* parent) {
  auto* b = new QPushButton(name, parent);
  b->setObjectName(name);
  return b;
}

// The names of the stops Tab (or Shift+Tab) reaches from `from`, once round.
std::vector<std::string> walk(QWidget* from, Qt::Key key) {
  QApplication::setActiveWindow(from->window());
  from->setFocus(Qt::TabFocusReason);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QWidget* at = QApplication::focusWidget();
    QWidget* named =
        at && at->parentWidget() && qobject_cast<QSpinBox*>(at->parentWidget()) ? at->parentWidget() : at;
    names.push_back(named ? named->objectName().toStdString() : "(none)");
    if (at == from) break;
  }
  return names;
}

// Parts made after the window was built, each put where it is drawn: in the middle of a layout, a
// control whose focus goes to a field inside it, a row of controls placed by hand, and a control
// moved to the top.
TEST(TabChain, PartsMadeLaterTakeTheFocusWhereTheyAreDrawn) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->addWidget(button("top", &window));
  auto* row = new QHBoxLayout;
  row->addWidget(button("left", &window));
  row->addWidget(button("right", &window));
  column->addLayout(row);
  column->addWidget(button("bottom", &window));
  window.show();

  auto* middle = new QWidget(&window);
  auto* inner = new QHBoxLayout(middle);
  auto* spin = new QSpinBox(middle);
  spin->setObjectName("spin");
  inner->addWidget(spin);
  inner->addWidget(button("beside", middle));
  column->insertWidget(1, middle);
  middle->show();
  placeTabStopsAsDrawn(middle);

  // No layout: drawn top to bottom, then left to right, whatever the order they were made in.
  auto* placed = new QWidget(&window);
  button("second", placed)->setGeometry(60, 0, 50, 20);
  button("third", placed)->setGeometry(0, 30, 50, 20);
  button("first", placed)->setGeometry(0, 0, 50, 20);
  placed->setMinimumSize(120, 60);
  column->addWidget(placed);
  placed->show();
  placeTabStopsAsDrawn(placed);

  // Moved to the top: Tab comes round to it after the last stop.
  QWidget* bottom = window.findChild<QWidget*>("bottom");
  column->removeWidget(bottom);
  column->insertWidget(0, bottom);
  placeTabStopsAsDrawn(bottom);

  const std::vector<std::string> forwards = {"top",   "spin",   "beside", "left",  "right",
                                             "first", "second", "third",  "bottom"};
  EXPECT_EQ(walk(bottom, Qt::Key_Tab), forwards);
  const std::vector<std::string> backwards = {"third",  "second", "first", "right", "left",
                                              "beside", "spin",   "top",   "bottom"};
  EXPECT_EQ(walk(bottom, Qt::Key_Backtab), backwards);
}

}  // namespace
}  // namespace brevants
