#pragma once

class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace brevants {

// The full-window column of a root view: window background, no margins, no spacing.
QVBoxLayout* makeWindowColumn(QWidget* view);
// A thin horizontal rule between sections.
QFrame* makeDivider(QWidget* parent = nullptr);
// The scrolling body of a sheet: no frame, never sideways, and no Tab stop of its own, since the
// controls inside take the focus and scroll themselves into view.
QScrollArea* makeSheetBody(QWidget* parent = nullptr);

}  // namespace brevants
