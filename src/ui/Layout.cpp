/*
 * Creates the preconfigured layout parts that views are assembled from: a root column, a divider
 * and a scrolling body.
 */
#include "ui/Layout.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/Palette.h"

namespace brevants {

QVBoxLayout* makeWindowColumn(QWidget* view) {
  // A child widget does not paint its Window colour unless it fills its own background.
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, Palette::windowBackground());
  view->setPalette(pal);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  // A plain frame line is drawn in the foreground colour, so this makes it black at 12% opacity.
  line->setStyleSheet(QString("color: %1;").arg(cssColor(QColor(0, 0, 0), 0.12)));
  return line;
}

QScrollArea* makeSheetBody(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  // The content follows the viewport's width, which matters because the horizontal scroll bar is
  // off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  return scroll;
}

}  // namespace brevants
