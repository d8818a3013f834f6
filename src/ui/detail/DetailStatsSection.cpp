/*
 * Lays out four equally stretched tiles, each a caption over a value, and stores a pointer to each
 * value label so later changes only rewrite text. build fills the four slots and patch writes to
 * the same ones, so build must run first and the row it returned must still exist when patch is
 * called.
 */
#include "ui/detail/DetailStatsSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/detail/DetailControls.h"

namespace brevants {

namespace {

QWidget* statTile(const QString& title, const QString& value, const QColor& color, QLabel** valueLabel) {
  auto* tile = detailCard(8, 12);
  auto* v = new QVBoxLayout(tile);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(3);
  v->addWidget(makeStyledLabel(title, textFont(TextStyle::caption), Palette::secondary()));
  *valueLabel = makeStyledLabel(value, monospacedFont(TextStyle::title3, QFont::DemiBold), color);
  v->addWidget(*valueLabel);
  return tile;
}

// The short count is not stored but taken as total minus long: 12 alerts with 5 long read "5 / 7".
// Both build and patch format through here, so the tile keeps one wording.
QString longShortText(const DetailStatsSection::Key& stats) {
  return QStringLiteral("%1 / %2").arg(stats.longCount).arg(stats.total - stats.longCount);
}

}  // namespace

QWidget* DetailStatsSection::build(const Key& stats) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  h->addWidget(statTile(QStringLiteral("Alerts"), QString::number(stats.total), Palette::blue(), &values_[0]),
               1);
  h->addWidget(
      statTile(QStringLiteral("Long / short"), longShortText(stats), Palette::primaryText(), &values_[1]), 1);
  h->addWidget(
      statTile(QStringLiteral("Today"), QString::number(stats.todayCount), Palette::orange(), &values_[2]),
      1);
  h->addWidget(statTile(QStringLiteral("Last alert"), stats.lastAlert, Palette::secondary(), &values_[3]), 1);
  return row;
}

void DetailStatsSection::patch(const Key& stats) {
  values_[0]->setText(QString::number(stats.total));
  values_[1]->setText(longShortText(stats));
  values_[2]->setText(QString::number(stats.todayCount));
  values_[3]->setText(stats.lastAlert);
}

}  // namespace brevants
