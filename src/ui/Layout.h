#pragma once

class QFrame;
class QVBoxLayout;
class QWidget;

namespace brevants {

// The full-window column of a root view: window background, no margins, no spacing.
QVBoxLayout* makeWindowColumn(QWidget* view);
// A thin horizontal rule between sections.
QFrame* makeDivider(QWidget* parent = nullptr);

}  // namespace brevants
