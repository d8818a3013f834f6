#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>

namespace brevants {

// A right-aligned line of live figures: a head that changes many times a second (a running
// count, "Bars in: 1234") before a tail that changes seldom. Under a flood of bars the count
// changes once a frame, and shaping even a short text costs more than drawing it: the words and
// the tail are drawn into images once per change of their text, each figure character once per
// font and colour, and a paint only copies images. A new count repaints only the figures. The
// line keeps a fixed size that holds any figures of its length, so a new count never lays out the
// window again. text() is the whole line.
class LiveFiguresLabel : public QLabel {
 public:
  explicit LiveFiguresLabel(QWidget* parent = nullptr);

  // Shows `head` followed by `tail`; true when the line changed its size (the figures have a new
  // number of characters, or the font changed).
  bool setFigures(const QString& head, const QString& tail);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Glyphs may reach a few pixels past their advance: each image has this margin on both sides,
  // and a repaint of the figures covers it.
  static constexpr int kOverhang = 3;

  // A text drawn once, and how far it moves the pen.
  struct Piece {
    QString text;
    QImage image;
    int advance = 0;
  };

  Piece piece(const QString& text) const;
  const Piece& figure(QChar c);
  // Draws every piece again after a change of font, colour or pixel ratio.
  void redrawPieces();
  void fitToFigures();
  void placeTail();

  Piece words_;
  QString figures_;
  QHash<char16_t, Piece> figureCache_;
  Piece tail_;
  int figuresWidth_ = 0;
  int tailLeft_ = 0;
  int top_ = 0;
  int lineHeight_ = 0;
  QColor drawnColor_;
  qreal drawnRatio_ = 0;
  bool fontChanged_ = true;
};

}  // namespace brevants
