// A control that paints a kept picture must look exactly as it would painting itself, after any
// change of what it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "ui/WrappedLabel.h"
#include "ui/settings/PaintCache.h"
#include "ui/settings/SettingsForm.h"

namespace brevants::testing {
namespace {

// Pixels further apart than rounding when a picture is laid over its background.
int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 3 || std::abs(qGreen(p) - qGreen(q)) > 3 ||
          std::abs(qBlue(p) - qBlue(q)) > 3)
        ++count;
    }
  return count;
}

QImage throughPainter(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  w.render(&painter);
  return image;
}

// The same controls twice, side by side: one pair painting kept pictures, one painting live.
struct Twins {
  Twins() {
    for (QWidget* host : {&cached, &live}) {
      auto* column = new QVBoxLayout(host);
      column->addWidget(new QLabel("Notional per trade: $1600", host));
      auto* wrapped = new WrappedLabel("Share qty = floor($1600 / price). Live, backtest.", host);
      wrapped->setObjectName("wrapped");
      column->addWidget(wrapped);
      column->addWidget(new QPushButton("Cancel", host));
      column->addWidget(new QToolButton(host));
      column->addWidget(new QCheckBox("Enforce live capital limit", host));
      auto* bar = new QScrollBar(Qt::Horizontal, host);
      bar->setRange(0, 100);
      column->addWidget(bar);
      // Spare room goes below, so a change of one control leaves the others' sizes as they were.
      column->addStretch(1);
      host->resize(320, 260);
      host->show();
    }
    cachePainting(&cached);
    QApplication::processEvents();
  }
  // Applies the change to both, then compares the pictures: painted twice, so that the second
  // paint comes from the kept pictures.
  void expectSameAfter(const char* change, const std::function<void(QWidget*)>& apply) {
    apply(&cached);
    apply(&live);
    QApplication::processEvents();
    cached.grab();
    EXPECT_EQ(differingPixels(cached.grab().toImage(), live.grab().toImage()), 0) << change;
    // A window rendered through a painter (a screenshot) gets each control once.
    EXPECT_EQ(differingPixels(throughPainter(cached), throughPainter(live)), 0)
        << change << ", through a painter";
  }

  QWidget cached;
  QWidget live;
};

TEST(PaintCacheTest, KeptPicturesFollowEveryChangeOfWhatAControlShows) {
  if (!QApplication::instance()) GTEST_SKIP();
  Twins twins;
  twins.expectSameAfter("as built", [](QWidget*) {});
  twins.expectSameAfter("texts", [](QWidget* host) {
    host->findChildren<QLabel*>().front()->setText("Notional per trade: $1650");
    host->findChild<QLabel*>("wrapped")->setText(
        "Share qty = floor($1650 / price). Live, backtest, and more.");
    host->findChild<QPushButton*>()->setText("Save");
    host->findChild<QToolButton*>()->setText("+");
  });
  twins.expectSameAfter("states", [](QWidget* host) {
    host->findChild<QCheckBox*>()->setChecked(true);
    host->findChild<QPushButton*>()->setDown(true);
    host->findChild<QScrollBar*>()->setValue(70);
  });
  twins.expectSameAfter("disabled", [](QWidget* host) {
    for (QWidget* w : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
  });
  twins.expectSameAfter("palette and font", [](QWidget* host) {
    QPalette p = host->palette();
    // Translucent, so that a text painted twice reads darker.
    p.setColor(QPalette::WindowText, QColor(255, 0, 0, 90));
    p.setColor(QPalette::ButtonText, Qt::blue);
    host->setPalette(p);
    QFont f = host->font();
    f.setPointSize(f.pointSize() + 3);
    host->setFont(f);
  });
  twins.expectSameAfter("style sheet", [](QWidget* host) {
    host->setStyleSheet(
        "QPushButton, QToolButton { background: #40a040; color: white; border-radius: 4px; }");
  });
}

// The sheet's rule is one even line across its whole width, in the window text at 15 %.
TEST(PaintCacheTest, ThinDividerIsOneEvenLine) {
  QWidget host;
  host.resize(300, 1);
  QFrame* line = thinDivider(&host);
  line->setGeometry(0, 0, 300, 1);
  const QImage image = host.grab().toImage();
  QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
  expected.fill(host.palette().color(QPalette::Window));
  QPainter(&expected).fillRect(0, 0, 1, 1, line->palette().color(QPalette::WindowText));
  for (int x = 0; x < 300; ++x) ASSERT_EQ(image.pixel(x, 0), expected.pixel(0, 0)) << x;
}

}  // namespace
}  // namespace brevants::testing
