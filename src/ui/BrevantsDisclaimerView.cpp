/*
 * Shows the risk disclosure in one of two modes fixed at construction. First-run mode adds two
 * checkboxes and the Decline and Accept buttons; review mode has a single Done button, and the
 * widgets of the mode not in use stay null. Each checkbox change runs updateAcceptEnabled(), which
 * unlocks Accept once both are ticked, and accepting goes to the store rather than to a callback.
 * Return and Escape are routed to the same buttons, so keyboard and mouse share the click
 * handlers.
 */
#include "ui/BrevantsDisclaimerView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "ui/BrevantsDisclaimerStore.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

namespace brevants {

BrevantsDisclaimerView::BrevantsDisclaimerView(BrevantsDisclaimerStore& store, bool reviewOnly,
                                               std::function<void()> onDone, std::function<void()> onDecline,
                                               QWidget* parent)
    : QWidget(parent),
      store_(store),
      reviewOnly_(reviewOnly),
      onDone_(std::move(onDone)),
      onDecline_(std::move(onDecline)) {
  setMinimumSize(680, 560);
  auto* column = makeWindowColumn(this);

  auto* header = new QVBoxLayout;
  header->setContentsMargins(28, 20, 28, 20);
  header->setSpacing(6);
  header->addWidget(
      makeLabel("Brevants", textFont(TextStyle::largeTitle, QFont::Bold), Palette::primaryText(), this), 0,
      Qt::AlignHCenter);
  header->addWidget(makeLabel(reviewOnly ? "Risk disclosure" : "Before you begin",
                              textFont(TextStyle::title3, QFont::DemiBold), Palette::primaryText(), this),
                    0, Qt::AlignHCenter);
  const QString subtitle =
      reviewOnly ? QString::fromStdString(fmt::format("Full disclosure (version {}).", disclosureVersion))
                 : QString("Please read this short note once. It takes about a minute.");
  header->addWidget(makeLabel(subtitle, textFont(TextStyle::subheadline), Palette::secondary(), this), 0,
                    Qt::AlignHCenter);
  column->addLayout(header);
  column->addWidget(makeDivider(this));

  auto* scroll = makeSheetBody(this);
  scroll->setObjectName("disclosureText");
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text has no control of its own: the keyboard scrolls it through this stop, ringed while
  // it has the focus.
  scroll->setFocusPolicy(Qt::StrongFocus);
  scroll->setStyleSheet(QString("#disclosureText { border: 2px solid transparent; }") +
                        focusRingRule("#disclosureText"));
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  auto* sections = new QVBoxLayout(content);
  // The side margins of 28 are counted again in the fixed text width below, so the two must change
  // together.
  sections->setContentsMargins(28, 28, 28, 28);
  sections->setSpacing(18);
  // Keeps the content from being squeezed below what its layout needs, so long text scrolls
  // instead of being clipped.
  sections->setSizeConstraint(QLayout::SetMinimumSize);
  for (const auto& section : BrevantsDisclaimerCopy::sections()) {
    auto* entry = new QVBoxLayout;
    entry->setSpacing(6);
    auto* title = makeLabel(QString::fromStdString(section.title), textFont(TextStyle::headline),
                            Palette::primaryText(), content);
    auto* body = makeLabel(QString::fromStdString(section.body), textFont(TextStyle::body),
                           Palette::primaryText(), content);
    // Wrapping has to be on before the height is measured below, or the label would be measured as
    // unwrapped text.
    body->setWordWrap(true);
    // The padded column is at most 640 wide; a fixed text width keeps wrapped bodies at full height.
    body->setFixedWidth(640 - 2 * 28);
    // The width is now 640 - 56 = 584; the height the wrapped text needs at that width becomes the
    // minimum, so the layout cannot cut off its last lines.
    body->setMinimumHeight(body->heightForWidth(body->width()));
    entry->addWidget(title);
    entry->addWidget(body);
    sections->addLayout(entry);
  }
  sections->addStretch(1);
  // Called only after the content has its layout, as QScrollArea requires; a layout added later
  // would leave the content invisible.
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  column->addWidget(makeDivider(this));

  if (!reviewOnly) {
    auto* toggles = new QVBoxLayout;
    toggles->setContentsMargins(28, 14, 28, 14);
    toggles->setSpacing(10);
    alertsOnly_ =
        new QCheckBox("I understand Brevants only sends alerts and does not place brokerage orders.", this);
    notAdvice_ = new QCheckBox(
        "I understand alerts are not investment recommendations and I alone decide whether to trade.", this);
    for (auto* t : {alertsOnly_, notAdvice_}) {
      t->setFont(textFont(TextStyle::callout));
      toggles->addWidget(t);
      connect(t, &QCheckBox::toggled, this, [this] { updateAcceptEnabled(); });
    }
    column->addLayout(toggles);
  }

  auto* barWidget = new QWidget(this);
  // A plain child widget does not fill its own background by default, so the bar colour set below
  // needs this to show.
  barWidget->setAutoFillBackground(true);
  QPalette barPal = barWidget->palette();
  barPal.setColor(QPalette::Window, QColor(246, 246, 246));
  barWidget->setPalette(barPal);
  auto* bar = new QHBoxLayout(barWidget);
  bar->setContentsMargins(28, 14, 28, 14);
  if (reviewOnly) {
    bar->addStretch(1);
    done_ = makeProminentButton("Done", Palette::green(), barWidget);
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, [this] {
      if (onDone_) onDone_();
    });
    bar->addWidget(done_);
  } else {
    decline_ = makeProminentButton("Decline & Quit", Palette::red(), barWidget);
    connect(decline_, &QPushButton::clicked, this, [this] {
      // Calling an empty std::function would throw, so without a callback declining quits the
      // application directly.
      if (onDecline_)
        onDecline_();
      else
        QApplication::quit();
    });
    bar->addWidget(decline_);
    bar->addStretch(1);
    accept_ = makeProminentButton("Accept & Continue", Palette::green(), barWidget);
    accept_->setDefault(true);
    connect(accept_, &QPushButton::clicked, this, [this] {
      // Only the store is told: onDone_ is not called and the view does not close itself, so
      // leaving the first-run screen depends on code that watches hasAccepted.
      if (accept_->isEnabled()) store_.accept();
    });
    bar->addWidget(accept_);
    // Both boxes start unticked, so this first call disables Accept. It has to come after accept_
    // is created, because the method does nothing while that pointer is null.
    updateAcceptEnabled();
  }
  column->addWidget(barWidget);
}

// accept_ exists only in first-run mode, where both checkboxes are created before it, so testing
// it alone also covers their pointers.
void BrevantsDisclaimerView::updateAcceptEnabled() {
  if (accept_) accept_->setEnabled(alertsOnly_->isChecked() && notAdvice_->isChecked());
}

void BrevantsDisclaimerView::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (isReturn) {
    // A focused button wins over the default action: with the focus on Decline & Quit, Return
    // declines even when Accept is enabled. A focused checkbox is not pressed, so Return then goes
    // on to Accept.
    if (pressFocusedButton(this)) return;
    if (reviewOnly_ && done_)
      done_->click();
    else if (accept_ && accept_->isEnabled())
      accept_->click();
    // Return is consumed even while Accept is disabled, so it does not travel on to the parent.
    return;
  }
  // In review mode decline_ is null, so Escape falls through to QWidget, which by default passes
  // it on to the parent.
  if (event->key() == Qt::Key_Escape && decline_) {
    decline_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brevants
