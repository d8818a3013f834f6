#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

class QLabel;
class QWidget;

namespace brevants {

// Labels and the texts they show. Remote and stored texts (symbols, server messages, paths) are
// always shown as they are, never interpreted as markup.

// Plain-text label in `font`, in the colour it inherits.
QLabel* makePlainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
// Plain-text label coloured through its palette, so that setTextColor can change it later.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// Plain-text label coloured by a style sheet of its own, on a transparent background and with no
// border, so that the style sheets of the panels, cards and banners it sits on neither recolour
// nor frame it. Its colour changes only with a new style sheet.
QLabel* makeStyledLabel(const QString& text, const QFont& font, const QColor& color,
                        QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);
// A style sheet costs a re-polish, and a tooltip an event, even when the text is the same; views
// that render often set them through these, which change only what differs.
void setStyleSheetIfChanged(QWidget* widget, const QString& styleSheet);
void setToolTipIfChanged(QWidget* widget, const QString& toolTip);
// A tooltip that shows `text` literally: Qt renders a tooltip that looks like markup as rich
// text, and stored or remote texts (symbols, server messages, paths) must never be interpreted.
QString plainToolTip(const QString& text);
// A folder shown to the user, with the home folder written as "~".
QString displayPath(const std::string& path);

}  // namespace brevants
