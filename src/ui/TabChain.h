#pragma once

#include <vector>

class QWidget;

namespace brevants {

// A widget that places its children itself (no layout) names the order it draws them in, reading
// order; without it, such children count top to bottom, then left to right, by where they sit.
class DrawsChildrenInOrder {
 public:
  virtual std::vector<QWidget*> childrenAsDrawn() const = 0;

 protected:
  ~DrawsChildrenInOrder() = default;
};

// Puts the Tab stops of `part` (itself and everything inside it) into its window's Tab chain where
// `part` is drawn: right after the last stop drawn before it, in the order they are drawn. Qt adds a
// widget made after its window was built at the end of the chain, whatever its place on screen, and
// keeps a moved widget where it was: whatever adds, reorders or rebuilds a part while the window is
// open calls this once the part sits in its place. The drawn order is a layout's order, a list's row
// order, `DrawsChildrenInOrder`, or else top to bottom, then left to right.
void placeTabStopsAsDrawn(QWidget* part);

}  // namespace brevants
