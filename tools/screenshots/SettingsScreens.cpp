/*
 * Renders the settings sheet and the two-pass explainer to PNG files, working through Qt widgets,
 * so a QApplication must exist before the call. Each sheet lives in its own block: it is built,
 * driven through its model, photographed at a fixed size and destroyed. Scrolling content gets a
 * second picture at full height. The blocks share the settings store, application palette and
 * font, so each is captured first and put back after use.
 */
#include "SettingsScreens.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include <iostream>

#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "ui/backtest/CapitalCapTwoPassFlowchartView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants {

namespace {

void write(const QImage& image, const QString& folder, const QString& name) {
  // filePath() only joins the parts and save() creates no directories, so the folder must already
  // exist. The suffix also picks the image format, as save() is given none.
  const QString path = QDir(folder).filePath(name + ".png");
  if (!image.save(path)) std::cerr << "could not write " << path.toStdString() << "\n";
  std::cout << path.toStdString() << "\n";
}

void shoot(QWidget& widget, const QString& folder, const QString& name, QSize size) {
  widget.resize(size);
  widget.show();
  // Nested layouts settle over a few posted layout requests.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // grab() paints the widget itself rather than copying the screen, so overlapping windows do not
  // show. The picture follows the device pixel ratio: 720x820 at a ratio of 2 gives 1440x1640
  // pixels.
  write(widget.grab().toImage(), folder, name);
}

// The whole content of a scrolling tab at once, as if the window were tall enough.
void shootWhole(QScrollArea* scroll, const QString& folder, const QString& name) {
  // Call this after shoot() on the same sheet: the viewport has its real width only once the sheet
  // has been shown and laid out.
  QWidget* content = scroll->widget();
  const int width = scroll->viewport()->width();
  // heightForWidth() is -1 when height does not depend on width, and then the size hint decides.
  // With a 700 wide viewport and an answer of 1900, the content becomes 700x1900.
  content->resize(width, content->heightForWidth(width) > 0 ? content->heightForWidth(width)
                                                            : content->sizeHint().height());
  QApplication::processEvents();
  QImage image(content->size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so fill it before the content is painted over it.
  image.fill(content->palette().color(QPalette::Window));
  content->render(&image);
  write(image, folder, name);
}

// Every optional row of the Trading tab switched on.
void openEverySection(TradingSettingsSheet& sheet) {
  sheet.model().change([](TradingSettingsSnapshot& d) {
    d.holdUntilProfit = false;
    d.allowShorts = true;
    d.maxOpenPositionsPerCard = 3;
    d.scaleInStepPercent = 25;
    d.entrySpacing = EntrySpacing::twoWeeks;
    d.capitalLimitEnabled = true;
    d.restrictToBrokerCashEnabled = true;
    d.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    d.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    d.backtestCompoundingAggressionPercent = 75;
    d.timeBasedExitEnabled = true;
    d.minimumHold = MinimumHold::twoWeeks;
    d.volumeFilterEnabled = true;
    d.tradingHoursEnabled = true;
  });
  sheet.model().setShowCapFlow(true);
  // The group is looked up by object name; if none matches, it is skipped without an error.
  if (auto* thresholds = sheet.findChild<DisclosureGroup*>("thresholdsDisclosure"))
    thresholds->header()->setChecked(true);
}

}  // namespace

void renderSettingsScreens(const QString& folder) {
  SymbolListStore::shared().setSymbols(defaultWatchlistSymbols());
  auto& settings = TradingSettingsStore::shared();
  // Taken before any sheet exists and applied again after the last one, so the store ends with the
  // settings it started with.
  const auto saved = settings.snapshot();
  {
    TradingSettingsSheet sheet(
        settings, false, [] {}, SymbolListStore::shared());
    shoot(sheet, folder, "settings-trading", QSize(720, 820));
    shoot(sheet, folder, "settings-minimum-720x560", QSize(720, 560));
    sheet.model().selectTab(TradingSettingsView::SettingsTab::patterns);
    shoot(sheet, folder, "settings-patterns", QSize(720, 820));
    sheet.model().selectTab(TradingSettingsView::SettingsTab::trading);
    openEverySection(sheet);
    shoot(sheet, folder, "settings-unsaved", QSize(720, 820));
    shootWhole(sheet.tradingScroll(), folder, "settings-trading-all-sections");
    sheet.model().cancel();
  }
  {
    TradingSettingsSheet sheet(
        settings, true, [] {}, SymbolListStore::shared());
    shoot(sheet, folder, "settings-locked", QSize(720, 820));
  }
  {
    // The dark desktop theme: the sheet takes its colours from the window palette.
    const QPalette light = QApplication::palette();
    // Roles not set below keep the style's standard colours. Setting a role without a group covers
    // active, inactive and disabled alike.
    QPalette dark = QApplication::style()->standardPalette();
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::Text, QColor(235, 235, 240));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    QApplication::setPalette(dark);
    {
      // The inner block destroys this sheet before the previous palette returns.
      TradingSettingsSheet sheet(
          settings, false, [] {}, SymbolListStore::shared());
      openEverySection(sheet);
      shoot(sheet, folder, "settings-dark", QSize(720, 820));
      shootWhole(sheet.tradingScroll(), folder, "settings-dark-all-sections");
      sheet.model().cancel();
    }
    QApplication::setPalette(light);
  }
  {
    // A larger desktop font (11 pt): the Patterns tab with the traditional set and one of them
    // off, every Trading row open, and Save with the keyboard focus.
    const QFont desktop = QApplication::font();
    QFont larger = desktop;
    larger.setPointSize(11);
    // Set before the sheet is built, so its construction already sees the larger font.
    QApplication::setFont(larger);
    TradingSettingsSheet sheet(
        settings, false, [] {}, SymbolListStore::shared());
    sheet.model().selectTab(TradingSettingsView::SettingsTab::patterns);
    sheet.model().replaceEnabledPatterns(TradingSettingsStore::traditionalPatternIDs());
    // Must follow the replacement, which sets the whole enabled set.
    sheet.model().setPatternEnabled(Pattern::harami, false);
    shoot(sheet, folder, "settings-patterns-traditional-11pt", QSize(720, 820));
    sheet.model().selectTab(TradingSettingsView::SettingsTab::trading);
    openEverySection(sheet);
    sheet.activateWindow();
    // A widget shows focus only in the active window, and the window manager may not grant
    // activation. The tab reason matters to styles that draw a focus ring only for keyboard focus.
    QApplication::setActiveWindow(&sheet);
    sheet.saveButton()->setFocus(Qt::TabFocusReason);
    shoot(sheet, folder, "settings-11pt-save-focused", QSize(720, 820));
    shootWhole(sheet.tradingScroll(), folder, "settings-11pt-all-sections");
    sheet.model().cancel();
    QApplication::setFont(desktop);
  }
  settings.apply(saved);
  using Pass = CapitalCapTwoPassFlowchartView::HighlightPass;
  // The braced list needs one element type, so each pass is spelled as an optional; a bare Pass
  // beside them would not compile.
  for (auto [pass, name] : {std::pair{std::optional<Pass>{}, "explainer-plain"},
                            std::pair{std::optional<Pass>{Pass::discovery}, "explainer-discovery"},
                            std::pair{std::optional<Pass>{Pass::enforcement}, "explainer-enforcement"}}) {
    CapitalCapTwoPassFlowchartView view(100, pass);
    shoot(view, folder, name, QSize(view.sizeHint().width(), view.sizeHint().height()));
  }
  {
    CapitalCapTwoPassFlowchartView narrow(12, Pass::enforcement);
    // The height is asked for at the same 420 width used for the picture.
    shoot(narrow, folder, "explainer-narrow", QSize(420, narrow.heightForWidth(420)));
  }
}

}  // namespace brevants
