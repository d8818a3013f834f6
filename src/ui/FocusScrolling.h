#pragma once

#include <QRect>

class QWidget;

namespace brevants {

// A control that shows its focus on one part of itself (a table's ringed row) names that part, in
// its own coordinates: that part, not the whole control, is what scrolls into view.
class FocusedPart {
 public:
  virtual QRect focusedPart() const = 0;

 protected:
  ~FocusedPart() = default;
};

// Scrolls every scroll area and list that holds `widget`, the innermost first, so that `part` of it
// (in its own coordinates) shows.
void scrollIntoView(QWidget* widget, const QRect& part);

// From now on, a control that takes the focus other than by a click is scrolled into view before
// the next key reaches it, wherever it sits: Tab from outside a scroll area lands on a control the
// user can see, and Space or Return never act on one out of sight. Run once, after the application
// object is made.
void keepFocusInView();

}  // namespace brevants
