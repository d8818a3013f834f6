#pragma once

#include <QColor>
#include <QString>

class QFont;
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

}  // namespace brevants
