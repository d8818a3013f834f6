// Every screen reads the same on a light and a dark desktop: the application keeps its own light
// palette, and sheets presented later pick it up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include "CardTestSupport.h"
#include "support/DarkDesktopPalette.h"
#include "support/DarkIconTheme.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"
#include "ui/cards/AlertCandlestickCanvas.h"

namespace brevants {
namespace {

using testing::darkDesktopPalette;

// Averages the lightness, 0 for black to 1 for white, of every third pixel in both directions. An
// empty image yields 0 instead of a division by zero, so a failed grab cannot pass the lower
// bounds the callers test.
double meanLightness(const QImage& image) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3, ++n) sum += image.pixelColor(x, y).lightnessF();
  return n ? sum / n : 0;
}

// Contrast of a label's text against its window, as the palette resolves them.
double textContrast(const QWidget& w) {
  // The weights apply to the channel values as stored, without undoing their gamma, so mid tones
  // differ from WCAG contrast figures. Black on white still gives 1.05 / 0.05 = 21, and equal
  // colours give 1.
  auto luminance = [](QColor c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
  const double a = luminance(w.palette().color(w.foregroundRole()));
  const double b = luminance(w.palette().color(QPalette::Window));
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST(Appearance, SheetsAndDashboardStayLightAndReadableOnADarkDesktop) {
  // The palette belongs to the whole process, so it is kept here and put back at the end of the
  // test.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(darkDesktopPalette());  // what a dark desktop hands the application
  // Must follow the dark palette, which it has to override, and precede the dashboard, whose
  // widgets take their colours from the result.
  applyApplicationPalette();

  BrevantsDashboardView dashboard;
  dashboard.resize(1180, 780);
  dashboard.show();
  QApplication::processEvents();
  EXPECT_GT(meanLightness(dashboard.grab().toImage()), 0.75);
  // Each pass opens one sheet through a member pointer, measures it and closes it before the next,
  // so openSheet() is asked about one sheet at a time.
  for (auto show : {&BrevantsDashboardView::showKeys, &BrevantsDashboardView::showWatchlist,
                    &BrevantsDashboardView::showPhone, &BrevantsDashboardView::showDisclaimer,
                    &BrevantsDashboardView::showSettings}) {
    (dashboard.*show)();
    QApplication::processEvents();
    QDialog* sheet = dashboard.openSheet();
    ASSERT_NE(sheet, nullptr);
    SCOPED_TRACE(sheet->objectName().toStdString());
    EXPECT_GT(meanLightness(sheet->grab().toImage()), 0.75);
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
      // Hidden labels and labels without text have no ink to read, so their colours are not held
      // to the limit.
      if (label->isVisible() && !label->text().isEmpty()) {
        EXPECT_GT(textContrast(*label), 1.9) << label->text().left(40).toStdString();
      }
    }
    sheet->close();
    QApplication::processEvents();
  }
  QApplication::setPalette(before);
}

// Every symbol image of the application, drawn under a dark desktop's icon theme (whose icons
// are light, for dark panels): each is drawn, and only in the colour it was asked for.
TEST(Appearance, ScrollBarsAreFlatAndStillPageAndDrag) {
  applyApplicationPalette();
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 300);
  bar.setPageStep(100);
  bar.resize(bar.sizeHint().width(), 400);
  bar.show();
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 300;
  option.pageStep = 100;
  option.sliderPosition = 0;
  QStyle* style = bar.style();
  // No arrow buttons: the thumb runs the whole track, sized to the page's share of the content.
  EXPECT_TRUE(
      style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
  EXPECT_TRUE(
      style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
  // The content is the range plus one page, 300 + 100 = 400 units, on a track of 400 pixels. A
  // page of 100 is a quarter of that, hence a thumb 100 pixels high, and one pixel stands for one
  // unit.
  const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
  EXPECT_EQ(thumb.top(), 0);
  EXPECT_EQ(thumb.height(), 100);

  // A click on the track moves by one page step, from 0 to 100, and does not jump to the clicked
  // spot.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, 380));  // below the thumb
  EXPECT_EQ(bar.value(), 100);
  const QPoint grip(bar.width() / 2, 150);  // the thumb now spans 100–200
  QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
  // A move has no button that caused it, only the one still held, so the left button goes in the
  // second button argument; the slider needs it there to go on dragging. The thumb can travel 400
  // - 100 = 300 pixels over a range of 300, so 100 pixels down takes the value from 100 to 200.
  QMouseEvent move(QEvent::MouseMove, grip + QPoint(0, 100), bar.mapToGlobal(grip + QPoint(0, 100)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&bar, &move);
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + QPoint(0, 100));
  EXPECT_EQ(bar.value(), 200);
}

TEST(Appearance, AChartRepaintsWhatItWasLastGiven) {
  // The chart keeps its picture between paints; new candles, markers or a new palette redraw it.
  auto walk = [](double step) {
    // Thirty candles one minute apart from a fixed start, so two walks share their timestamps and
    // differ only in price: the first argument climbs from 50 to 64.5 for a step of 0.5 and falls
    // to 35.5 for -0.5.
    std::vector<Candlestick> candles;
    const Date t0 = Date::fromEpoch(1'700'000'000);
    for (int i = 0; i < 30; ++i)
      candles.push_back(cardtests::makeCandle(50 + step * i, 51 + step * i, 49 + step * i, 50.5 + step * i,
                                              t0.adding(60.0 * i)));
    return candles;
  };
  AlertCandlestickCanvas canvas(walk(0.5), 120, {}, true, true);
  canvas.resize(300, 120);
  const QImage first = canvas.grab().toImage();
  // An unchanged chart must paint the same pixels twice; otherwise the differences checked below
  // would prove nothing.
  EXPECT_EQ(canvas.grab().toImage(), first);
  canvas.setCandlesticks(walk(-0.5));
  const QImage second = canvas.grab().toImage();
  EXPECT_NE(second, first);
  // The marker takes the timestamp of the eleventh candle, ten minutes after the start, which
  // matches a candle the canvas now holds. The result is compared with the second picture, so the
  // marker alone accounts for the change.
  canvas.setMarkers({AlertChartMarker{"a", walk(-0.5)[10].timestamp, true, false}});
  EXPECT_NE(canvas.grab().toImage(), second);
}

TEST(Appearance, SymbolImagesAreDrawnInTheirOwnColourUnderADarkIconTheme) {
  testing::ScopedDarkIconTheme theme;
  // Without the dark theme in force the colour checks below could pass without testing anything,
  // so the test stops here.
  ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("audio-volume-high")));  // the theme is in use
  const char* names[] = {"list.bullet",
                         "speaker.wave.2.fill",
                         "speaker.slash",
                         "iphone",
                         "iphone.radiowaves.left.and.right",
                         "checkmark.seal.fill",
                         "key.fill",
                         "gearshape",
                         "doc.text",
                         "xmark.circle.fill",
                         "exclamationmark.shield",
                         "exclamationmark.triangle.fill",
                         "plus",
                         "minus.circle.fill",
                         "trash",
                         "arrow.up.right",
                         "arrow.down.right",
                         "chart.line.uptrend.xyaxis",
                         "clock",
                         "bell.fill",
                         "doc.on.doc",
                         "link",
                         "paperplane.fill",
                         "qrcode",
                         "info.circle",
                         "checkmark.circle.fill",
                         "circle",
                         "book",
                         "lock.fill",
                         "list.bullet.rectangle"};
  for (const char* name : names)
    for (const QColor& colour : {Palette::orange(), Palette::red(), QColor(Qt::black), QColor(Qt::white)})
      for (int size : {12, 16, 24}) {
        SCOPED_TRACE(std::string(name) + " " + colour.name().toStdString() + " " + std::to_string(size));
        const QIcon icon = symbolImage(QString::fromLatin1(name), colour);
        ASSERT_FALSE(icon.isNull());
        const auto [inColour, otherwise] = testing::inkIn(icon.pixmap(QSize(size, size)).toImage(), colour);
        // The ink required grows with the icon: 6, 8 and 12 for sizes 12, 16 and 24. The zero for
        // other colours is what catches an icon taken from the theme.
        EXPECT_GE(inColour, size / 2);
        EXPECT_EQ(otherwise, 0);
      }
  // An unknown name yields a null icon, so a misspelt entry in the list above stops at the null
  // check.
  EXPECT_TRUE(symbolImage(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}

}  // namespace
}  // namespace brevants
