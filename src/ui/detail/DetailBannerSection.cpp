/*
 * Builds the banner for an active alert as a frame with an arrow icon, two lines of text and the
 * minutes left, tinted by the alert's side. It keeps no state and updates nothing afterwards: a
 * change in the alert or its minutes shows up only through a newly built banner.
 */
#include "ui/detail/DetailBannerSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "ui/AlertCountdown.h"
#include "ui/AlertSideStyle.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/CardSymbols.h"
#include "ui/detail/DetailControls.h"

namespace brevants {

// The frame is returned without a parent, so the caller must put it into a layout or delete it.
QWidget* DetailBannerSection::build(const Brevant& alert) {
  const QColor color = sideColor(alert.side);
  auto* banner = new QFrame;
  banner->setObjectName(QStringLiteral("banner"));
  // The name selector keeps the border on this frame alone; QLabel is a QFrame too, so a plain
  // QFrame rule would also outline the labels inside.
  banner->setStyleSheet(
      QStringLiteral("QFrame#banner { background: %1; border: 1.5px solid %2; border-radius: 8px; }")
          .arg(rgba(color, 0.08), rgba(color, 0.6)));
  auto* h = new QHBoxLayout(banner);
  h->setContentsMargins(12, 12, 12, 12);
  h->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(arrowCircleFillSymbol(alert.side == Brevant::Side::long_, color, 24));
  icon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  h->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* first = makeStyledLabel(sideText(alert.side) + QStringLiteral(" alert active · ") +
                                    QString::fromStdString(alert.patternFamilyLabel()),
                                textFont(TextStyle::headline), Palette::primaryText());
  auto* second =
      makeStyledLabel(QStringLiteral("Fired ") + alertShortTimeText(alert.createdAt) + QStringLiteral(" @ ") +
                          dollarText(alert.price) + QStringLiteral(" · RSI ") +
                          QString::fromStdString(fmt::format("{:.1f}", alert.rsi)),
                      textFont(TextStyle::caption), Palette::secondary());
  texts->addWidget(first);
  texts->addWidget(second);
  h->addLayout(texts);
  h->addStretch(1);
  // The minutes are worked out once, here, which is why the section's key carries minutesLeft.
  auto* countdown =
      makeStyledLabel(QStringLiteral("%1m left").arg(alertMinutesLeft(alert.dismissAt, now())),
                      monospacedFont(TextStyle::subheadline, QFont::DemiBold), Palette::orange());
  h->addWidget(countdown);
  return banner;
}

}  // namespace brevants
