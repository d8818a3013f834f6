#include "ui/Labels.h"

#include <QDir>
#include <QLabel>
#include <QTextDocument>

namespace brevants {

QLabel* makePlainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* l = new QLabel(text, parent);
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
  l->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; border: none;").arg(color.name(QColor::HexArgb)));
  return l;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::ButtonText, color);
  widget->setPalette(p);
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString displayPath(const std::string& path) {
  QString text = QString::fromStdString(path);
  const QString home = QDir::homePath();
  if (!home.isEmpty() && home != "/" && text.startsWith(home + "/")) text = "~" + text.mid(home.size());
  return text;
}

}  // namespace brevants
