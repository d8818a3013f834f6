#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace brevants {

// The margin a sheet leaves inside the window it opens over, where the window has room for it.
inline constexpr int kSheetInset = 24;

// The size of a sheet that would like `preferred` over `window`: never larger than the window.
QSize sheetSizeOver(const QWidget* window, QSize preferred);

// Shows `content` as a window-modal sheet over the presenter's window, sized to fit that window:
// a content with a scrolling body of its own shrinks to the window and only that body scrolls;
// any other content scrolls inside the sheet where it needs more room. The sheet is deleted when it closes,
// and `onClosed` runs then. Return presses the focused button, or else the button the content
// made default, if any.
QDialog* presentSheet(QWidget* presenter, QWidget* content, const QString& objectName,
                      std::function<void()> onClosed = {});

}  // namespace brevants
