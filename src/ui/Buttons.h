#pragma once

#include <QColor>
#include <QString>

class QFont;
class QKeyEvent;
class QPushButton;
class QWidget;

namespace brevants {

// A filled button in the tint ("bordered prominent").
QPushButton* makeProminentButton(const QString& text, const QColor& tint, QWidget* parent = nullptr);
QString prominentStyleSheet(const QColor& tint);
// An outlined button with an optional symbol image ("bordered"), optionally tinted.
QPushButton* makeBorderedButton(const QString& text, const QString& symbol = {}, const QColor& tint = {},
                                QWidget* parent = nullptr);
// A button drawn as a link.
QPushButton* makeLinkButton(const QString& text, const QFont& font, QWidget* parent = nullptr);
// Button and check box texts treat "&" as a mnemonic marker; this keeps it literal.
QString literalButtonText(const QString& text);
// The style-sheet rule that rings a styled button of `selector` ("QPushButton") while it has the
// focus; the button's own rule must give it a 2 px border (transparent) so the ring moves nothing.
QString focusRingRule(const QString& selector = QStringLiteral("QPushButton"));

// Return or Enter, with no modifier but the keypad's.
bool isReturnKey(const QKeyEvent* event);
// The desktop's Return: presses the focused button inside `within` (a push or tool button, not a
// check box or switch). True when a button had the focus, pressed or not.
bool pressFocusedButton(const QWidget* within);

}  // namespace brevants
