/*
 * Shows either a table of the card's alerts or a panel with a text when there are none. build()
 * makes one of the two and, for a long history, a button below the table that reports clicks to
 * toggleShowAll_. patch() refills the existing table and button, which works after a build with
 * alerts, as canPatch() tells.
 */
#include "ui/detail/DetailHistorySection.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/detail/DetailControls.h"

namespace brevants {

namespace {

QString expandText(bool showAll, size_t total) {
  return showAll ? QStringLiteral("Show fewer") : QStringLiteral("Show all %1").arg(total);
}

std::vector<AlertHistoryTable::Row> historyRows(const AlertCardDetailModel& m) {
  std::vector<AlertHistoryTable::Row> rows;
  rows.reserve(m.shownRows);
  // Both `cardHistory` and `rowMetrics` need at least `shownRows` entries, paired by index; the
  // history holds pointers, which are dereferenced here.
  for (size_t i = 0; i < m.shownRows; ++i) rows.push_back({*m.cardHistory[i], m.rowMetrics[i]});
  return rows;
}

}  // namespace

DetailHistorySection::DetailHistorySection(std::string symbol, std::function<void(const std::string&)> select,
                                           std::function<void()> toggleShowAll)
    : symbol_(std::move(symbol)), select_(std::move(select)), toggleShowAll_(std::move(toggleShowAll)) {}

void DetailHistorySection::patch(const AlertCardDetailModel& m, const Key& key) {
  table_->setRows(historyRows(m), key.selectedAlertID);
  // The count is that of the whole history, not of the shown rows: 40 alerts give "Show all 40"
  // even while a few are listed.
  if (expand_) expand_->setText(expandText(key.showAll, m.cardHistory.size()));
}

QWidget* DetailHistorySection::build(const AlertCardDetailModel& m, const Key& key) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  // Pointers from an earlier build are dropped first. The empty branch returns with `table_` still
  // null, which makes canPatch() false.
  table_ = nullptr;
  expand_ = nullptr;
  v->addWidget(sectionHeader(
      QStringLiteral("Alert history"),
      m.cardHistory.empty() ? QString() : QStringLiteral("click a row to find it on the chart")));
  if (m.cardHistory.empty()) {
    auto* box = detailCard(8, 12);
    auto* l = new QVBoxLayout(box);
    // detailCard leaves its padding argument unused, so the margins are set on the layout.
    l->setContentsMargins(12, 12, 12, 12);
    auto* text = makeStyledLabel(
        QStringLiteral("No alerts yet on %1 · %2. Every alert that fires here is saved, so this fills in "
                       "over time.")
            .arg(QString::fromStdString(symbol_), QString::fromStdString(key.granularity)),
        textFont(TextStyle::callout), Palette::secondary());
    text->setWordWrap(true);
    l->addWidget(text);
    v->addWidget(box);
    return section;
  }
  table_ = new AlertHistoryTable(historyRows(m), key.selectedAlertID,
                                 [this](const std::string& id) { select_(id); });
  v->addWidget(table_);
  // The same limit as in Key::hasExpand, so a changed key shape tells when this button has to come
  // or go.
  if (m.cardHistory.size() > AlertCardDetailModel::kHistoryPreviewCount) {
    auto* expand =
        makeLinkButton(expandText(key.showAll, m.cardHistory.size()), textFont(TextStyle::callout));
    expand_ = expand;
    expand->setObjectName(QStringLiteral("expandHistory"));
    // The lambda reaches the callback through this section object, which therefore has to outlive
    // the button.
    QObject::connect(expand, &QPushButton::clicked, expand, [this] { toggleShowAll_(); });
    v->addWidget(expand, 0, Qt::AlignLeft);
  }
  return section;
}

}  // namespace brevants
