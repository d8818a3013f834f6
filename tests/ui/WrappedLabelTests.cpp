// A wrapped label measures and paints its text as the text laid out whole at each width would,
// whatever it showed before.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>

#include "ui/WrappedLabel.h"

namespace brevants::testing {
namespace {

// The text laid out on its own, `width` wide.
QStaticText laidOut(const QString& text, const QFont& font, int width) {
  QStaticText laid(text);
  // Plain text is forced because the default would guess the format, and text that looked like
  // markup would then be parsed as rich text and measure differently.
  laid.setTextFormat(Qt::PlainText);
  laid.setTextWidth(width);
  // Preparing with the label's font makes the later size() report that font's layout. Without it
  // the size would come from the default font.
  laid.prepare(QTransform(), font);
  return laid;
}

// Takes the margins off the width, lays the text out in what is left (at least 1 pixel), then adds
// the vertical margins back. With margin 3 and no contents margins, a width of 40 leaves 34 for
// the text and adds 6 to its height.
int expectedHeight(const WrappedLabel& label, int width) {
  const QMargins m = label.contentsMargins();
  const int chrome = m.left() + m.right() + 2 * label.margin();
  const int text =
      int(std::ceil(laidOut(label.text(), label.font(), std::max(1, width - chrome)).size().height()));
  // The floor of one font height keeps an empty text one line tall.
  return std::max(text, QFontMetrics(label.font()).height()) + m.top() + m.bottom() + 2 * label.margin();
}

// The label must already have its final size, since the image copies it. DrawChildren alone leaves
// out the window background, so the white fill stays behind the text as in expectedPicture().
QImage painted(WrappedLabel& label) {
  QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  label.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

QImage expectedPicture(const WrappedLabel& label) {
  QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(label.font());
  p.setPen(label.palette().color(label.foregroundRole()));
  const QRect area =
      label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
  p.drawStaticText(area.topLeft(), laidOut(label.text(), label.font(), std::max(1, area.width())));
  return image;
}

TEST(WrappedLabelTest, MeasuresAndPaintsAsTheTextLaidOutWhole) {
  WrappedLabel label;
  label.setMargin(3);
  const QString texts[] = {
      "Active: all pro 5–21 · 17/23",
      "Longs only · hold until profit · max 2 open/card · $1600/trade · cap ~$50k · vol > 1.2×SMA20 · "
      "patterns all pro 5–21 · RSI/Stoch thresholds 70/30",
      "Active: hammer+engulfing+morningStar+piercingLine+threeSoldiers · 5/23",
      "Trailing spaces   ",
      "Two\nlines",
      "Tab\tbetween",
      "שלום עולם, a line that reads from the right",
      "",
      "Short again",
  };
  for (const QString& text : texts) {
    label.setText(text);
    SCOPED_TRACE(text.toStdString());
    const QFontMetrics metrics(label.font());
    const int lineWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    // One pixel more than the unwrapped line, capped at 80 average characters. For an advance of
    // 300 and an average of 7 that is min(301, 560) + 6 = 307.
    const int hintWidth = std::min(lineWidth + 1, metrics.averageCharWidth() * 80) + 2 * label.margin();
    EXPECT_EQ(label.sizeHint(), QSize(hintWidth, expectedHeight(label, hintWidth)));
    // 180 comes back after 2000, so a layout kept from a wider measurement would show up as a
    // wrong height.
    for (int width : {40, 180, 420, 2000, 180})
      EXPECT_EQ(label.heightForWidth(width), expectedHeight(label, width)) << width;
    for (int width : {180, 2000}) {
      label.resize(width, label.heightForWidth(width));
      EXPECT_EQ(painted(label), expectedPicture(label)) << "painted " << width << " wide";
    }
  }
}

}  // namespace
}  // namespace brevants::testing
