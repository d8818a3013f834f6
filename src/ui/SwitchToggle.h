#pragma once

#include <QCheckBox>

namespace brevants {

// An on/off switch drawn by itself: a capsule track with a round knob, tinted when on and clearly
// outlined when off, whatever the style sheets around it say.
class SwitchToggle : public QCheckBox {
 public:
  explicit SwitchToggle(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace brevants
