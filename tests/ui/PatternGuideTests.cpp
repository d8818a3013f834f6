/*
 * Checks the pattern guide, a set of cards with switches plus three preset buttons, as a view that
 * reports wishes and leaves decisions to its host. A click goes out through a callback, and the
 * shown state changes when the host passes a new one with setState. The rules for presets and for
 * the last enabled pattern are static functions, tested here on plain sets of pattern ids. The
 * last two tests show the guide and measure its real layout and pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "settings/TradingSettingsStore.h"
#include "ui/patterns/PatternGuideView.h"

namespace brevants {
namespace {

TEST(PatternGuide, PresetsAreDisabledWhenLockedOrAlreadyChosen) {
  const auto& pro = TradingSettingsStore::proPatternIDs();
  const auto& traditional = TradingSettingsStore::traditionalPatternIDs();
  const auto& all = TradingSettingsStore::allPatternIDs();
  PatternGuideView guide(false, pro, false, nullptr, nullptr);
  const auto& presets = guide.presetButtons();
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0]->text(), QStringLiteral("Pro live (5–21)"));
  // The guide was built with the pro set, so the first preset would change nothing and is
  // disabled, while the other two stay on offer.
  EXPECT_FALSE(presets[0]->isEnabled());
  EXPECT_TRUE(presets[1]->isEnabled());
  EXPECT_TRUE(presets[2]->isEnabled());
  // The text counts enabled patterns against the whole catalogue: 17 of 23.
  EXPECT_TRUE(PatternGuideView::activeText(pro).endsWith(QStringLiteral(" · 17/23")));

  // Sets compare as sets, whatever order they were built in.
  std::set<int64_t> reordered(traditional.rbegin(), traditional.rend());
  EXPECT_FALSE(PatternGuideView::presetEnabled(false, reordered, traditional));
  // The lock decides alone: switching from the pro set to the full one would be a real change, yet
  // it is refused.
  EXPECT_FALSE(PatternGuideView::presetEnabled(true, pro, all));

  // The set stays the same while the lock and the short side are turned on, so the checks below
  // see the effect of those two only.
  guide.setState(true, pro, true);
  for (QPushButton* b : guide.presetButtons()) EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(guide.card(Pattern::harami)->toggle()->isEnabled());
  EXPECT_TRUE(guide.card(Pattern::harami)->showsShortSide());
}

TEST(PatternGuide, SwitchesAndPresetsOnlyCallBack) {
  std::vector<std::pair<Pattern, bool>> toggles;
  std::vector<std::set<int64_t>> replaced;
  const std::set<int64_t> enabled = TradingSettingsStore::proPatternIDs();
  PatternGuideView guide(
      false, enabled, false, [&](Pattern p, bool on) { toggles.emplace_back(p, on); },
      [&](const std::set<int64_t>& ids) { replaced.push_back(ids); });
  QCheckBox* harami = guide.card(Pattern::harami)->toggle();
  // Harami is not in the pro set, so this click asks for it to be turned on. The callback merely
  // records the request, which leaves the guide without a new set.
  harami->click();
  ASSERT_EQ(toggles.size(), 1u);
  EXPECT_EQ(toggles[0], (std::pair{Pattern::harami, true}));
  EXPECT_FALSE(harami->isChecked());  // off until the host passes a set with 104
  guide.presetButtons()[2]->click();
  ASSERT_EQ(replaced.size(), 1u);
  // A preset hands over the complete new set, not the ids that differ from the current one.
  EXPECT_EQ(replaced[0], TradingSettingsStore::allPatternIDs());
  EXPECT_FALSE(guide.card(Pattern::five)->showsShortSide());
}

TEST(PatternGuide, TheLastPatternStaysOn) {
  const std::set<int64_t> one{104};
  // Taking 104 out of {104} would leave no pattern at all, so the result is an empty optional
  // rather than an empty set.
  EXPECT_FALSE(PatternGuideView::applyToggle(one, Pattern::harami, false).has_value());
  EXPECT_EQ(PatternGuideView::applyToggle(one, Pattern::five, true), (std::set<int64_t>{5, 104}));
  // With two patterns on, the same request goes through: {5, 104} without 104 leaves {5}.
  EXPECT_EQ(PatternGuideView::applyToggle({5, 104}, Pattern::harami, false), (std::set<int64_t>{5}));
}

TEST(PatternGuide, CardTitlesAndSections) {
  const auto traditional = PatternGuideView::traditionalVisuals();
  const auto pro = PatternGuideView::proVisuals();
  ASSERT_EQ(traditional.size(), 6u);
  // The guide shows 17 pro cards where the catalogue's pro table has 18 entries; with the 6
  // traditional ones they make up the 23.
  ASSERT_EQ(pro.size(), 17u);
  EXPECT_EQ(PatternCard::title(traditional[0]), QStringLiteral("Hammer / Shooting Star"));
  // One candle takes the singular, other counts the plural.
  EXPECT_EQ(PatternCard::countText(traditional[0]), QStringLiteral("· 1 candle"));
  EXPECT_EQ(PatternCard::title(pro[0]), QStringLiteral(".five"));
  EXPECT_EQ(PatternCard::countText(pro[0]), QStringLiteral("· 5 candles"));
  EXPECT_EQ(PatternCard::title(pro.back()), QStringLiteral(".twentyOne"));
  EXPECT_EQ(PatternCard::countText(traditional[2]), QStringLiteral("· 3 candles"));
}

TEST(PatternGuide, CardsKeepTheirMinimumWidthAndWholeTitles) {
  PatternGuideView guide(true, TradingSettingsStore::proPatternIDs(), false, nullptr, nullptr);
  for (int width : {300, 560, 900}) {
    SCOPED_TRACE(width);
    guide.resize(width, 3000);
    guide.show();
    // The layout settles while events are processed; widths read before that could belong to the
    // previous size.
    QApplication::processEvents();
    for (const PatternVisual& visual : PatternVisual::allVisuals()) {
      PatternCard* card = guide.card(visual.pattern);
      ASSERT_NE(card, nullptr);
      EXPECT_GE(card->width(), card->minimumSizeHint().width()) << PatternCard::title(visual).toStdString();
      for (QLabel* label : card->findChildren<QLabel*>()) {
        // Only the title has to fit in full. Other labels of the card are not held to their size
        // hint.
        if (label->text() == PatternCard::title(visual)) {
          EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
      }
    }
  }
}

TEST(PatternGuide, AnUncheckedSwitchIsPlainlyVisible) {
  PatternGuideView guide(false, TradingSettingsStore::proPatternIDs(), false, nullptr, nullptr);
  guide.resize(600, 2000);
  guide.show();
  QApplication::processEvents();
  // With the pro set enabled, harami shows the off look and five the on look, so both are
  // measured.
  for (Pattern pattern : {Pattern::harami, Pattern::five}) {  // off and on
    PatternCard* card = guide.card(pattern);
    SwitchToggle* toggle = card->toggle();
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_GE(toggle->width(), 30);
    // The switch differs clearly from the card around it over much of its area.
    const QImage image = card->grab(toggle->geometry()).toImage();
    // One pixel near the left edge, at half height, stands for the card's own background.
    const QColor ground = card->grab(QRect(2, card->height() / 2, 1, 1)).toImage().pixelColor(0, 0);
    int marked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The differences of the three channels are added up: a grey 20 steps away in each gives
        // 60 and does not count yet, 21 steps give 63 and do.
        if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                std::abs(c.blue() - ground.blue()) >
            60)
          ++marked;
      }
    // More than a fifth of the picture has to stand out: of 40 x 20 = 800 pixels, at least 161.
    // Both sides count image pixels, so the share does not depend on the screen's pixel ratio.
    EXPECT_GT(marked, image.width() * image.height() / 5) << (pattern == Pattern::harami ? "off" : "on");
  }
}

}  // namespace
}  // namespace brevants
