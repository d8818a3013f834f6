#pragma once

#include <QLabel>
#include <QStaticText>

#include <array>
#include <utility>

namespace brevants {

// A plain-text label that wraps its words, measured and drawn from a laid-out text it keeps: a
// text change costs one measure of the line and one layout per width asked for (one in all for a
// text that fits on one line at the widths asked for), and a repaint costs no layout at all, where
// a word-wrapped QLabel lays its text out half a dozen times for its hints and once more at every
// paint.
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

// A word-wrapped plain-text QLabel, looking and sizing exactly as one, that keeps the heights it
// measured for the last few widths until its text, font or margins change: Qt's nested layouts ask
// a label its height at the same widths several times in one pass, through paths that keep no
// answer, and QLabel lays the whole text out again for each.
class HeightKeepingLabel : public QLabel {
 public:
  explicit HeightKeepingLabel(const QString& text = {}, QWidget* parent = nullptr);

  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Shape {
    QString text;
    QMargins margins;
    int margin = 0;
    int indent = 0;
    int alignment = 0;
    int format = 0;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;

  mutable Shape measured_;
  mutable std::array<std::pair<int, int>, 4> heights_{};
  mutable size_t nextSlot_ = 0;
};

// A paragraph label in `font` that wraps its words as a QLabel does and keeps its measured heights.
QLabel* makeWrappingLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

}  // namespace brevants
