#pragma once

class QColor;
class QFrame;
class QLabel;
class QString;
class QWidget;

namespace brevants {

// The pieces every section of the card detail sheet is built of.

// A colour as a style sheet reads it, at the given opacity.
QString rgba(const QColor& color, double opacity = 1.0);

// A rounded panel in the primary colour at 4 % opacity. The panel's layout carries the padding.
QFrame* detailCard(double radius, int padding, QWidget* parent = nullptr);

// A section's title, with a caption beside it when `subtitle` is not empty; `subtitleLabel`, when
// given, receives that caption's label.
QWidget* sectionHeader(const QString& title, const QString& subtitle, QLabel** subtitleLabel = nullptr);
QWidget* sectionHeader(const QString& title);

}  // namespace brevants
