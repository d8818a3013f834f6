// A label that keeps its measured heights must answer as a plain word-wrapped QLabel does, after
// any change of what decides the height.
#include <gtest/gtest.h>

#include <QLabel>

#include <functional>

#include "ui/WrappedLabel.h"

namespace brevants::testing {
namespace {

TEST(HeightKeepingLabelTest, AnswersAsAQLabelAfterEveryChange) {
  const QString text = "Korvane live only. Uses Available funds from the last Account Snapshot.";
  HeightKeepingLabel kept(text);
  QLabel plain(text);
  plain.setWordWrap(true);
  plain.setTextFormat(Qt::PlainText);
  const struct {
    const char* name;
    std::function<void(QLabel&)> change;
  } changes[] = {
      {"as built", [](QLabel&) {}},
      {"longer text", [&](QLabel& l) { l.setText(text + " Backtests ignore this, and so do closes."); }},
      {"larger font",
       [](QLabel& l) {
         QFont f = l.font();
         f.setPointSize(f.pointSize() + 5);
         l.setFont(f);
       }},
      {"margin", [](QLabel& l) { l.setMargin(9); }},
      {"indent", [](QLabel& l) { l.setIndent(30); }},
      {"contents margins", [](QLabel& l) { l.setContentsMargins(4, 7, 20, 3); }},
      {"frame", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain), l.setLineWidth(3); }},
      {"style sheet", [](QLabel& l) { l.setStyleSheet("QLabel { padding: 6px; font-size: 19px; }"); }},
      {"shorter text", [](QLabel& l) { l.setText("Backtests ignore this."); }},
  };
  for (const auto& c : changes) {
    c.change(kept);
    c.change(plain);
    // Asked twice per width, as a layout pass does: the second answer is the kept one.
    for (int width : {90, 240, 90, 600, 240, 600})
      EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width)) << c.name << " at " << width;
  }
}

}  // namespace
}  // namespace brevants::testing
