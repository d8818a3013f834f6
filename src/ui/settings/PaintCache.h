#pragma once

class QWidget;

namespace brevants {

// Keeps what each plain control under `root` (root included) last painted — labels, push, tool
// and check buttons, scroll bars — and paints that again while nothing it shows has changed.
// Qt lays a control's text out and draws its frame afresh at every paint, which is most of the
// cost of repainting a sheet of a hundred controls after one of them changed. A control under
// the pointer or holding the mouse paints live. Calling it again adopts controls added since.
void cachePainting(QWidget* root);

}  // namespace brevants
