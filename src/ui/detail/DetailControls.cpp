/*
 * Supplies the shared building blocks of the detail sheet: a colour string for style sheets, a
 * faint rounded panel and a title row whose caption can be handed back for later changes.
 */
#include "ui/detail/DetailControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/DrawList.h"

namespace brevants {

QString rgba(const QColor& color, double opacity) {
  // HexArgb writes the alpha first, as #AARRGGBB; the default format of name() would drop the
  // opacity.
  return withOpacity(color, opacity).name(QColor::HexArgb);
}

QFrame* detailCard(double radius, int padding, QWidget* parent) {
  auto* frame = new QFrame(parent);
  // QLabel is a QFrame too, so the style sheet selects by this name to keep the background off
  // labels inside the panel.
  frame->setObjectName(QStringLiteral("panel"));
  frame->setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border-radius: %2px; }")
                           .arg(rgba(Palette::primaryText(), 0.04))
                           .arg(radius));
  Q_UNUSED(padding);  // the panel's layout carries the padding
  return frame;
}

QWidget* sectionHeader(const QString& title, const QString& subtitle, QLabel** subtitleLabel) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  h->addWidget(makeStyledLabel(title, textFont(TextStyle::headline), Palette::primaryText()), 0,
               Qt::AlignBaseline);
  // With an empty subtitle nothing is written to `subtitleLabel`, so the caller initialises its
  // pointer.
  if (!subtitle.isEmpty()) {
    QLabel* label = makeStyledLabel(subtitle, textFont(TextStyle::caption), Palette::secondary());
    h->addWidget(label, 0, Qt::AlignBaseline);
    if (subtitleLabel) *subtitleLabel = label;
  }
  h->addStretch(1);
  return row;
}

QWidget* sectionHeader(const QString& title) {
  return sectionHeader(title, QString());
}

}  // namespace brevants
