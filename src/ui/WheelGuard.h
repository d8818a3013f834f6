#pragma once

class QWidget;

namespace brevants {

// A slider, picker or stepper takes the mouse wheel only while it has the keyboard focus; without
// it the wheel scrolls the page it sits in, so scrolling past a control never changes a setting.
// The wheel no longer gives such a control the focus either.
void takeWheelOnlyWithFocus(QWidget* control);

}  // namespace brevants
