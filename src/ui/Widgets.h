#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <string>

#include "ui/Palette.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brevants {

// The full-window column of a root view: window background, no margins, no spacing.
QVBoxLayout* makeWindowColumn(QWidget* view);
// Plain-text label (remote and stored texts are never interpreted as markup).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
QFrame* makeDivider(QWidget* parent = nullptr);
// A filled button in the tint ("bordered prominent").
QPushButton* makeProminentButton(const QString& text, const QColor& tint, QWidget* parent = nullptr);
QString prominentStyleSheet(const QColor& tint);
// A folder shown to the user, with the home folder written as "~".
QString displayPath(const std::string& path);
// An outlined button with an optional symbol image ("bordered"), optionally tinted.
QPushButton* makeBorderedButton(const QString& text, const QString& symbol = {}, const QColor& tint = {},
                                QWidget* parent = nullptr);
// A button drawn as a link.
QPushButton* makeLinkButton(const QString& text, const QFont& font, QWidget* parent = nullptr);
// Button and check box texts treat "&" as a mnemonic marker; this keeps it literal.
QString literalButtonText(const QString& text);
void setTextColor(QWidget* widget, const QColor& color);
// A tooltip that shows `text` literally: Qt renders a tooltip that looks like markup as rich
// text, and stored or remote texts (symbols, server messages, paths) must never be interpreted.
QString plainToolTip(const QString& text);

}  // namespace brevants

class QDialog;
namespace brevants {
// Shows `content` as a window-modal sheet over the presenter's window; the sheet is deleted when
// it closes, and `onClosed` runs then.
QDialog* presentSheet(QWidget* presenter, QWidget* content, const QString& objectName,
                      std::function<void()> onClosed = {});
}  // namespace brevants
