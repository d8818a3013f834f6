/*
 * Builds labels that show their text as plain text and colours them through the palette or a style
 * sheet. makeLabel and makeStyledLabel both start from makePlainLabel, and setTextColor can
 * recolour a palette-coloured widget later. The other helpers skip writes that change nothing and
 * prepare tooltip and path texts for display.
 */
#include "ui/Labels.h"

#include <QDir>
#include <QLabel>
#include <QTextDocument>

namespace brevants {

QLabel* makePlainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // A QLabel starts in Qt::AutoText, which would render a text that looks like markup as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setFont(font);
  return l;
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* l = makePlainLabel(text, font, parent);
  setTextColor(l, color);
  return l;
}

QLabel* makeStyledLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* l = makePlainLabel(text, font, parent);
  // HexArgb keeps the alpha, which name() alone would drop: black at alpha 217 is written
  // #d9000000.
  l->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name(QColor::HexArgb)));
  return l;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  // A disabled control keeps a faded text, so it never reads as a live one.
  QColor faded = color;
  // A colour of alpha 0.6 fades to 0.24.
  faded.setAlphaF(color.alphaF() * 0.4f);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Active, role, color);
    p.setColor(QPalette::Inactive, role, color);
    p.setColor(QPalette::Disabled, role, faded);
  }
  widget->setPalette(p);
}

void setStyleSheetIfChanged(QWidget* widget, const QString& styleSheet) {
  if (widget->styleSheet() != styleSheet) widget->setStyleSheet(styleSheet);
}

void setToolTipIfChanged(QWidget* widget, const QString& toolTip) {
  if (widget->toolTip() != toolTip) widget->setToolTip(toolTip);
}

QString plainToolTip(const QString& text) {
  // The paragraph makes Qt decode the escaped characters again, and pre-wrap keeps line breaks and
  // runs of spaces.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString displayPath(const std::string& path) {
  QString text = QString::fromStdString(path);
  const QString home = QDir::homePath();
  // The added slash keeps siblings out: with home /home/u, /home/u/bars becomes ~/bars, while
  // /home/u2/bars stays whole.
  if (!home.isEmpty() && home != "/" && text.startsWith(home + "/")) text = "~" + text.mid(home.size());
  return text;
}

}  // namespace brevants
