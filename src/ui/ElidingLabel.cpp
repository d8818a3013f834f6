/*
 * Leaves the whole text in QLabel and shortens it only to paint or compare it. Whether it is cut
 * depends on both text and width, so a change of either renews the tooltip. The tooltip is emptied
 * once the text fits.
 */
#include "ui/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

#include "ui/Labels.h"

namespace brevants {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidingLabel::setFullText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  updateToolTip();
}

QString ElidingLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidingLabel::minimumSizeHint() const {
  // Room for a few letters and the ellipsis, so the text never disappears altogether.
  const QSize hint = QLabel::minimumSizeHint();
  const int few = fontMetrics().horizontalAdvance(text().left(6) + QStringLiteral("…"));
  // The smaller of the two wins, because a text of six letters or fewer plus the ellipsis is wider
  // than the text itself.
  return {std::min(hint.width(), few), hint.height()};
}

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = contentsRect();
  style()->drawItemText(&painter, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                        shownText(), foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateToolTip();
}

void ElidingLabel::updateToolTip() {
  setToolTipIfChanged(this, isElided() ? plainToolTip(text()) : QString());
}

}  // namespace brevants
