#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace brevants {

// Shows `content` as a window-modal sheet over the presenter's window; the sheet is deleted when
// it closes, and `onClosed` runs then.
QDialog* presentSheet(QWidget* presenter, QWidget* content, const QString& objectName,
                      std::function<void()> onClosed = {});

}  // namespace brevants
