/*
 * Builds three button looks and the keyboard handling that goes with them. The make functions
 * escape the caption and apply a style sheet that ends in the shared focus ring rule; each look
 * allows for the ring's width, so taking the focus does not shift the layout. pressFocusedButton()
 * lets a window offer Return to the focused button before trying its own default.
 */
#include "ui/Buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

// Qt reads a single & in a caption as the mark of a shortcut letter, so "Decline & Quit" is stored
// as "Decline && Quit" to show one &. Pass plain text: a caption already doubled would be doubled
// again.
QString literalButtonText(const QString& text) {
  QString out = text;
  out.replace("&", "&&");
  return out;
}

QString focusRingRule(const QString& selector) {
  // The window text colour stands out against the window and against every tint, light or dark.
  return QString("%1:focus { border: 2px solid palette(window-text); }").arg(selector);
}

// Keypad Enter carries KeypadModifier, so that bit is masked out before the test; Shift+Return
// still gives false.
bool isReturnKey(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
         (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool pressFocusedButton(const QWidget* within) {
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (!button || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) return false;
  if (button != within && !within->isAncestorOf(button)) return false;
  // A disabled button is not clicked but still counts as handled, so the caller does not go on to
  // its default action.
  if (button->isEnabled() && button->isVisible()) button->click();
  return true;
}

// The placeholders are filled after the ring rule is appended, which works because focusRingRule()
// has already replaced its own %1. darker(120) divides the brightness by 1.2, so 240 becomes 200.
QString prominentStyleSheet(const QColor& tint) {
  // Disabled, the fill fades and the text dims: a disabled button must not read as a live one.
  return (QString("QPushButton { background: %1; color: white; border: 2px solid transparent;"
                  " border-radius: 6px; padding: 3px 12px; font-weight: 600; }"
                  "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.6); }"
                  "QPushButton:pressed { background: %3; }") +
          focusRingRule())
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
  // An invalid tint, such as a default QColor, selects the neutral look: near-black text on white.
  const QColor fg = tint.isValid() ? tint : QColor(30, 30, 30);
  if (!symbol.isEmpty()) b->setIcon(symbolImage(symbol, fg));
  b->setCursor(Qt::PointingHandCursor);
  // On focus the border grows from 1px to 2px while the padding shrinks by 1px: 1 + 4 and 2 + 3
  // both make 5px vertically, 11px horizontally.
  b->setStyleSheet(
      (QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
               " padding: 4px 10px; }"
               "QPushButton:checked { background: %4; }"
               "QPushButton:disabled { color: rgba(0,0,0,0.3); }"
               "QPushButton:pressed { background: %4; }"
               "QPushButton:focus { padding: 3px 9px; }") +
       focusRingRule())
          .arg(tint.isValid() ? cssColor(tint, 0.12) : QString("white"), cssColor(fg),
               cssColor(QColor(0, 0, 0), 0.15), cssColor(tint.isValid() ? tint : QColor(0, 0, 0), 0.2)));
  return b;
}

QPushButton* makeLinkButton(const QString& text, const QFont& font, QWidget* parent) {
  auto* b = new QPushButton(literalButtonText(text), parent);
  b->setFlat(true);
  b->setFont(font);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet((QString("QPushButton { color: %1; border: 2px solid transparent; border-radius: 4px;"
                            " padding: 0 2px; text-align: left; }") +
                    focusRingRule())
                       .arg(Palette::blue().name()));
  return b;
}

}  // namespace brevants
