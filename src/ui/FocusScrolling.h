#pragma once

#include <QAbstractScrollArea>

class QWidget;

namespace brevants {

// A scroll area that draws marks over its own edges shows a control that takes the focus its own
// way, clear of them; any other scroll area shows it with Qt's plain margin.
class EdgeMarkedScrollArea : public QAbstractScrollArea {
 public:
  using QAbstractScrollArea::QAbstractScrollArea;
  // Scrolls so that `focused`, inside the area's viewport, shows clear of the marks.
  virtual void reveal(QWidget* focused) = 0;
};

// Scrolls every scroll area and list that holds `widget`, the innermost first, so that it shows. A
// control that shows its focus on one part of itself (a table's ringed row) names that part as its
// cursor rectangle (Qt::ImCursorRectangle), as a scroll area reads it when Tab moves inside it.
void scrollIntoView(QWidget* widget);

// From now on, a control that takes the focus other than by a click is scrolled into view before
// the next key reaches it, wherever it sits: Tab from outside a scroll area lands on a control the
// user can see, and Space or Return never act on one out of sight. Run once, after the application
// object is made.
void keepFocusInView();

}  // namespace brevants
