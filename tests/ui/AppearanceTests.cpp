// Every screen reads the same on a light and a dark desktop: the application keeps its own light
// palette, and sheets presented later pick it up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>

#include "support/DarkDesktopPalette.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDashboardView.h"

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

}  // namespace
}  // namespace brevants
