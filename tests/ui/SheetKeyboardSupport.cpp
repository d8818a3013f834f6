/*
 * Gives tests one opener per sheet to loop over, and walks the focus through a widget with
 * simulated Tab presses, recording where each press lands.
 */
#include "SheetKeyboardSupport.h"

#include <QTest>

#include <algorithm>

#include "ui/cards/AlertWatchlistCardGrid.h"

namespace brevants::testing {

std::vector<SheetOpener> everySheetAndTheDetail() {
  std::vector<SheetOpener> openers;
  for (Show show : kEverySheet)
    openers.push_back({"", [show](BrevantsDashboardView& dashboard) {
                         (dashboard.*show)();
                         QApplication::processEvents();
                         return dashboard.openSheet();
                       }});
  openers.push_back({"detailSheet", [](BrevantsDashboardView& dashboard) {
                       dashboard.grid()->open({"AAPL", "5m"});
                       QApplication::processEvents();
                       return qobject_cast<QDialog*>(dashboard.grid()->detailSheet());
                     }});
  return openers;
}

std::vector<QWidget*> tabStops(QWidget* root) {
  root->activateWindow();
  QApplication::setActiveWindow(root->window());
  QApplication::processEvents();
  std::vector<QWidget*> stops;
  // At most 300 presses, so a focus that keeps reaching new widgets still ends the walk.
  for (int i = 0; i < 300; ++i) {
    QWidget* from = QApplication::focusWidget();
    // With nothing focused yet, the key goes to `root` itself.
    QTest::keyClick(from ? from : root, Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    if (!at) {
      ADD_FAILURE() << "Tab left no control focused";
      break;
    }
    // Focus going A, B, C, A returns {A, B, C}: a repeat of any earlier stop, not just the first,
    // ends the walk unrecorded.
    if (std::ranges::find(stops, at) != stops.end()) break;  // round
    stops.push_back(at);
  }
  return stops;
}

}  // namespace brevants::testing
