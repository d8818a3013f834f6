/*
 * Splits the head at its first digit into words and figures, and lays out words, figures and tail
 * against the right edge of the contents. setFigures updates the pieces that changed and picks the
 * smallest repaint that covers them, while redrawPieces rebuilds them all, called from setFigures
 * for a new font and from paintEvent for a new colour or pixel ratio. Layout reaches painting
 * through tailLeft_, top_ and figuresWidth_, so placeTail must run after a change of tail width,
 * line height or contents rectangle.
 */
#include "ui/LiveFiguresLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevants {

LiveFiguresLabel::LiveFiguresLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

LiveFiguresLabel::Piece LiveFiguresLabel::piece(const QString& text) const {
  const QFontMetricsF metrics(font());
  // Advances are whole pixels, so pieces can be placed at integer positions. An advance of 7.4
  // becomes 7, and its image is 7 + 2 × 3 = 13 wide, or 26 device pixels at ratio 2.
  Piece p{text, {}, int(std::lround(metrics.horizontalAdvance(text)))};
  if (text.isEmpty()) return p;
  const qreal ratio = drawnRatio_ > 0 ? drawnRatio_ : devicePixelRatioF();
  p.image = QImage(QSize(p.advance + 2 * kOverhang, std::max(lineHeight_, 1)) * ratio,
                   QImage::Format_ARGB32_Premultiplied);
  p.image.setDevicePixelRatio(ratio);
  p.image.fill(Qt::transparent);
  QPainter painter(&p.image);
  painter.setFont(font());
  painter.setPen(drawnColor_.isValid() ? drawnColor_ : palette().color(foregroundRole()));
  // Each piece has its baseline at the font's ascent, so images drawn at the same top_ line up.
  painter.drawText(QPointF(kOverhang, metrics.ascent()), text);
  return p;
}

// The reference points into the hash and may dangle after the next insertion or clear, so use it
// before asking for another figure. Separators after the first digit are cached here too.
const LiveFiguresLabel::Piece& LiveFiguresLabel::figure(QChar c) {
  auto it = figureCache_.find(c.unicode());
  if (it == figureCache_.end()) it = figureCache_.insert(c.unicode(), piece(QString(c)));
  return *it;
}

void LiveFiguresLabel::redrawPieces() {
  // Colour, ratio and line height come first because piece() reads them, and the cache is emptied
  // before the figures are measured again.
  drawnColor_ = palette().color(foregroundRole());
  drawnRatio_ = devicePixelRatioF();
  lineHeight_ = QFontMetrics(font()).height();
  figureCache_.clear();
  words_ = piece(words_.text);
  tail_ = piece(tail_.text);
  figuresWidth_ = 0;
  for (QChar c : figures_) figuresWidth_ += figure(c).advance;
  placeTail();
}

void LiveFiguresLabel::placeTail() {
  const QRect area = contentsRect();
  // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 99, a tail 30
  // wide starts at 70.
  tailLeft_ = area.right() + 1 - tail_.advance;
  top_ = area.top() + (area.height() - lineHeight_) / 2;
}

bool LiveFiguresLabel::setFigures(const QString& head, const QString& tail) {
  // "Bars in: 1234" splits into "Bars in: " and "1234". Without a digit, the whole head is words
  // and the figures are empty.
  const qsizetype firstFigure =
      std::find_if(head.begin(), head.end(), [](QChar c) { return c.isDigit(); }) - head.begin();
  const QStringView words = QStringView(head).first(firstFigure);
  const QStringView figures = QStringView(head).sliced(firstFigure);
  const bool newWords = words != words_.text;
  const bool newTail = tail != tail_.text;
  if (!fontChanged_ && !newWords && !newTail && figures == figures_) return false;

  // Both are taken before the pieces change: the old length decides whether to refit, the old left
  // edge whether the words moved.
  const qsizetype lengthBefore = text().size();
  const int figuresLeftBefore = tailLeft_ - figuresWidth_;
  if (fontChanged_) {
    words_.text = words.toString();
    tail_.text = tail;
    figures_ = figures.toString();
    redrawPieces();
  } else {
    if (newWords) words_ = piece(words.toString());
    if (newTail) {
      tail_ = piece(tail);
      placeTail();
    }
    figures_ = figures.toString();
    figuresWidth_ = 0;
    for (QChar c : figures_) figuresWidth_ += figure(c).advance;
  }
  const bool newFont = std::exchange(fontChanged_, false);
  // The label's own repaint would be of the whole line: the parts that changed are repainted below.
  setAttribute(Qt::WA_UpdatesDisabled, true);
  setText(head + tail);
  setAttribute(Qt::WA_UpdatesDisabled, false);
  // Going from 999 to 1000 adds a character and refits the line; going from 1000 to 1001 keeps its
  // size.
  if (newFont || text().size() != lengthBefore) {
    fitToFigures();
    update();
    return true;
  }
  if (newWords || newTail) {
    update();
    return false;
  }
  // Only the figures changed, and they end where the tail begins: their part is repainted, and
  // the words too if figures of another width moved them.
  const int left = std::min(figuresLeftBefore, tailLeft_ - figuresWidth_) -
                   (figuresLeftBefore != tailLeft_ - figuresWidth_ ? words_.advance : 0);
  // With the tail at 70 and figures still 28 wide, x from 39 to 73 is repainted. Had they shrunk
  // from 28 to 26 beside words 30 wide, the repaint would start at 9.
  const QRect area = contentsRect();
  update(QRect(QPoint(left - kOverhang, area.top()), QPoint(tailLeft_ + kOverhang, area.bottom())) & area);
  return false;
}

void LiveFiguresLabel::fitToFigures() {
  // The widest digit stands in for every digit, so that any figures of this length fit.
  const QFontMetrics metrics(font());
  QChar widest = u'0';
  for (char16_t digit = u'1'; digit <= u'9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
  QString widestText = text();
  for (QChar& c : widestText)
    if (c.isDigit()) c = widest;
  const QMargins margins = contentsMargins();
  // The pieces' rounded advances can add up to more than the line measured as one text, so the
  // larger width wins.
  setFixedSize(std::max(metrics.horizontalAdvance(widestText), words_.advance + figuresWidth_ + tail_.advance) +
                   margins.left() + margins.right(),
               sizeHint().height());
  // An unchanged size brings no resizeEvent, so the tail is placed here as well.
  placeTail();
}

void LiveFiguresLabel::paintEvent(QPaintEvent* event) {
  // A new colour or pixel ratio is noticed here, at the next paint, and the pieces must be redrawn
  // before their positions are used.
  if (palette().color(foregroundRole()) != drawnColor_ || devicePixelRatioF() != drawnRatio_) redrawPieces();
  QPainter painter(this);
  const QRect& dirty = event->rect();
  const auto draw = [&](int x, const Piece& p) {
    if (!p.image.isNull() && x + p.advance + kOverhang >= dirty.left() && x - kOverhang <= dirty.right())
      painter.drawImage(QPoint(x - kOverhang, top_), p.image);
  };
  draw(tailLeft_, tail_);
  int x = tailLeft_ - figuresWidth_;
  draw(x - words_.advance, words_);
  for (QChar c : figures_) {
    const Piece& p = figure(c);
    draw(x, p);
    x += p.advance;
  }
}

void LiveFiguresLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Every piece is drawn again, and the line resized, in the new font.
    fontChanged_ = true;
    // The line passed in is the one already shown; only fontChanged_ carries it past the early
    // return in setFigures.
    setFigures(words_.text + figures_, tail_.text);
  }
}

void LiveFiguresLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  placeTail();
}

}  // namespace brevants
