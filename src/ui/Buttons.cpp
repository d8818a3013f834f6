#include "ui/Buttons.h"

#include <QPushButton>

#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

QString literalButtonText(const QString& text) {
  QString out = text;
  out.replace("&", "&&");
  return out;
}

QString prominentStyleSheet(const QColor& tint) {
  return QString(
             "QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
             " padding: 5px 14px; font-weight: 600; }"
             "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.85); }"
             "QPushButton:pressed { background: %3; }")
      .arg(cssColor(tint), cssColor(tint, 0.4), tint.darker(120).name());
}

QPushButton* makeProminentButton(const QString& text, const QColor& tint, QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  b->setMinimumHeight(28);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(prominentStyleSheet(tint));
  return b;
}

QPushButton* makeBorderedButton(const QString& text, const QString& symbol, const QColor& tint,
                                QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  const QColor fg = tint.isValid() ? tint : QColor(30, 30, 30);
  if (!symbol.isEmpty()) b->setIcon(symbolImage(symbol, fg));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(
      QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
              " padding: 4px 10px; }"
              "QPushButton:checked { background: %4; }"
              "QPushButton:disabled { color: rgba(0,0,0,0.3); }"
              "QPushButton:pressed { background: %4; }")
          .arg(tint.isValid() ? cssColor(tint, 0.12) : QString("white"), cssColor(fg),
               cssColor(QColor(0, 0, 0), 0.15), cssColor(tint.isValid() ? tint : QColor(0, 0, 0), 0.2)));
  return b;
}

QPushButton* makeLinkButton(const QString& text, const QFont& font, QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  b->setFlat(true);
  b->setFont(font);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                       .arg(Palette::blue().name()));
  return b;
}

}  // namespace brevants
