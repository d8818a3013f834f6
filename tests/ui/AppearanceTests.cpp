// Every screen reads the same on a light and a dark desktop: the application keeps its own light
// palette, and sheets presented later pick it up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>

#include "support/DarkDesktopPalette.h"
#include "support/DarkIconTheme.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {
namespace {

using testing::darkDesktopPalette;

double meanLightness(const QImage& image) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3, ++n) sum += image.pixelColor(x, y).lightnessF();
  return n ? sum / n : 0;
}

// Contrast of a label's text against its window, as the palette resolves them.
double textContrast(const QWidget& w) {
  auto luminance = [](QColor c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
  const double a = luminance(w.palette().color(w.foregroundRole()));
  const double b = luminance(w.palette().color(QPalette::Window));
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST(Appearance, SheetsAndDashboardStayLightAndReadableOnADarkDesktop) {
  const QPalette before = QApplication::palette();
  QApplication::setPalette(darkDesktopPalette());  // what a dark desktop hands the application
  applyApplicationPalette();

  BrevantsDashboardView dashboard;
  dashboard.resize(1180, 780);
  dashboard.show();
  QApplication::processEvents();
  EXPECT_GT(meanLightness(dashboard.grab().toImage()), 0.75);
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
TEST(Appearance, SymbolImagesAreDrawnInTheirOwnColourUnderADarkIconTheme) {
  testing::ScopedDarkIconTheme theme;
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
        EXPECT_GE(inColour, size / 2);
        EXPECT_EQ(otherwise, 0);
      }
  EXPECT_TRUE(symbolImage(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}

}  // namespace
}  // namespace brevants
