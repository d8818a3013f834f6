#pragma once

#include <QLabel>
#include <QStaticText>

#include <array>

namespace brevants {

// A plain-text label that wraps its words, measured and drawn from a laid-out text it keeps: a
// text change costs one measure of the line and one layout per width asked for, and a repaint
// costs no layout at all, where a word-wrapped QLabel lays its text out half a dozen times for its
// hints and once more at every paint.
class WrappedLabel : public QLabel {
 public:
  explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Clears what was laid out when the text or font has changed since.
  void forgetIfChanged() const;
  // The text laid out `textWidth` wide.
  const QStaticText& laidOut(int textWidth) const;
  int chrome() const;

  mutable QString measuredText_;
  mutable QFont measuredFont_;
  mutable int lineWidth_ = -1;
  struct Layout {
    int width = -1;
    QStaticText text;
  };
  mutable std::array<Layout, 4> layouts_{};
  mutable size_t nextSlot_ = 0;
};

}  // namespace brevants
