/*
 * Draws a link as a QR image and runs the sheet that links a phone for Telegram alerts. The
 * constructor builds three stacked pages and a status line below them; the controls call the
 * store, and render brings the widgets in line with what the store holds. One render serves all
 * five observed store values, so it must cope with being called for a change that does not concern
 * a given widget. Polling follows visibility through showEvent and hideEvent. The view keeps a
 * reference to the store, which must outlive it.
 */
#include "ui/PhoneAlertsView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "alerts/AppFlavor.h"
#include "alerts/PhoneAlertsStore.h"
#include "platform/QrCode.h"
#include "ui/Bind.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

std::optional<QImage> makePhoneLinkQRCode(const std::string& text) {
  auto matrix = encodeQrCode(text);
  // A text that cannot be encoded ends here, and render then hides the code.
  if (!matrix) return std::nullopt;
  constexpr int scale = 10;
  // A matrix of 29 modules gives an image of 290 × 290 pixels.
  QImage image(matrix->size * scale, matrix->size * scale, QImage::Format_RGB32);
  // A new QImage has uninitialised pixels. The light modules come from this fill, since the loop
  // paints just the dark ones.
  image.fill(Qt::white);
  QPainter p(&image);
  for (int y = 0; y < matrix->size; ++y)
    for (int x = 0; x < matrix->size; ++x)
      if (matrix->dark(x, y)) p.fillRect(x * scale, y * scale, scale, scale, Qt::black);
  return image;
}

namespace {

QString flavorDescription(AppFlavor flavor) {
  switch (flavor) {
    case AppFlavor::liveBot:
      return "Get fills, closes, order problems, and IBKR link warnings as a Telegram message.";
    case AppFlavor::backtester:
      return "Get a Telegram message when a backtest finishes, fails, or is cancelled.";
    // A flavor without a case of its own gets the general wording.
    default:
      return "Get every alert as a Telegram message on your phone.";
  }
}

}  // namespace

PhoneAlertsView::PhoneAlertsView(PhoneAlertsStore& store, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), store_(store), dismiss_(std::move(dismiss)) {
  setFixedWidth(460);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolPixmap("iphone.radiowaves.left.and.right", Palette::primaryText(), 20));
  titleRow->addWidget(icon);
  titleRow->addWidget(
      makeLabel("Phone", textFont(TextStyle::title2, QFont::DemiBold), Palette::primaryText(), this));
  titleRow->addStretch(1);
  auto* done = new QPushButton("Done", this);
  done->setDefault(true);
  // The callback may be empty, and calling an empty std::function throws, hence the test.
  connect(done, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  titleRow->addWidget(done);
  column->addLayout(titleRow);

  stack_ = new QStackedWidget(this);
  // Not available.
  auto* unavailable = makeLabel("Phone alerts aren't set up in this build yet.", textFont(TextStyle::body),
                                Palette::secondary(), stack_);
  unavailable->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Pages must be added in the order of State, because render uses the state's value as the page
  // index: notAvailable is 0, notLinked 1 and linked 2.
  stack_->addWidget(unavailable);

  // Not linked.
  auto* notLinked = new QWidget(stack_);
  auto* nl = new QVBoxLayout(notLinked);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->setSpacing(14);
  auto* description = makeLabel(flavorDescription(currentAppFlavor()), textFont(TextStyle::callout),
                                Palette::primaryText(), notLinked);
  description->setWordWrap(true);
  nl->addWidget(description);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(6);
  steps->addWidget(makeLabel("1. Scan this code with your phone's camera.", textFont(TextStyle::callout),
                             Palette::secondary(), notLinked));
  // This step needs bold markup, which makeLabel would show as literal tags. The text is fixed, so
  // reading it as rich text brings in nothing from outside.
  auto* step2 = new QLabel("2. Telegram opens. Tap <b>Start</b>.", notLinked);
  step2->setTextFormat(Qt::RichText);
  step2->setFont(textFont(TextStyle::callout));
  setTextColor(step2, Palette::secondary());
  steps->addWidget(step2);
  steps->addWidget(makeLabel("3. This window switches to Linked.", textFont(TextStyle::callout),
                             Palette::secondary(), notLinked));
  nl->addLayout(steps);
  auto* qrRow = new QHBoxLayout;
  qrRow->addStretch(1);
  qr_ = new QLabel(notLinked);
  // 220 for the code plus 12 of padding on each side. The pixmap made in render has to match the
  // 220.
  qr_->setFixedSize(220 + 24, 220 + 24);
  qr_->setAlignment(Qt::AlignCenter);
  qr_->setStyleSheet("background: white; border-radius: 12px; padding: 12px;");
  qrRow->addWidget(qr_);
  qrRow->addStretch(1);
  nl->addLayout(qrRow);
  auto* waiting = new QHBoxLayout;
  waiting->setSpacing(8);
  auto* spinner = new QProgressBar(notLinked);
  spinner->setRange(0, 0);  // busy indicator
  spinner->setFixedSize(16, 8);
  spinner->setTextVisible(false);
  waiting->addWidget(spinner);
  auto* waitingText = makeLabel("Waiting for you to tap Start in Telegram…", textFont(TextStyle::caption),
                                Palette::secondary(), notLinked);
  waitingText->setWordWrap(true);
  waiting->addWidget(waitingText, 1);
  openLink_ = new QLabel(notLinked);
  openLink_->setFont(textFont(TextStyle::caption));
  openLink_->setTextFormat(Qt::RichText);
  openLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // A QLabel does not open links by itself unless told to; it emits linkActivated, and the
  // desktop's handler for the address takes over from there.
  connect(openLink_, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  waiting->addWidget(openLink_);
  nl->addLayout(waiting);
  auto* noTelegram = makeLabel("Don't have Telegram? It's free on the App Store and Google Play.",
                               textFont(TextStyle::caption), QColor(60, 60, 67, 76), notLinked);
  noTelegram->setWordWrap(true);
  nl->addWidget(noTelegram);
  stack_->addWidget(notLinked);

  // Linked.
  auto* linked = new QWidget(stack_);
  auto* ll = new QVBoxLayout(linked);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(14);
  auto* linkedRow = new QHBoxLayout;
  auto* check = new QLabel(linked);
  check->setPixmap(symbolPixmap("checkmark.circle.fill", Palette::green(), 16));
  linkedRow->addWidget(check);
  // Empty until render writes the text, with the linked name when there is one.
  linkedLabel_ = makeLabel({}, textFont(TextStyle::headline), Palette::green(), linked);
  linkedRow->addWidget(linkedLabel_, 1);
  ll->addLayout(linkedRow);
  enabled_ = new QCheckBox("Send messages to my phone", linked);
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    // setChecked in render also emits toggled. Comparing with the store first lets through the
    // user's own clicks and stops a value that came from the store from being written back to it.
    if (store_.isEnabled.get() != on) store_.setEnabled(on);
  });
  ll->addWidget(enabled_);
  auto* buttons = new QHBoxLayout;
  test_ = new QPushButton("Send test message", linked);
  connect(test_, &QPushButton::clicked, this, [this] { store_.sendTestMessage(); });
  buttons->addWidget(test_);
  buttons->addStretch(1);
  unlink_ = new QPushButton("Unlink", linked);
  // This colours the text of this one button and leaves the other buttons as they are.
  unlink_->setStyleSheet(QString("color: %1;").arg(Palette::red().name()));
  connect(unlink_, &QPushButton::clicked, this, [this] { store_.unlink(); });
  buttons->addWidget(unlink_);
  ll->addLayout(buttons);
  stack_->addWidget(linked);
  column->addWidget(stack_);

  status_ = makeLabel({}, textFont(TextStyle::callout), Palette::orange(), this);
  status_->setWordWrap(true);
  column->addWidget(status_);
  column->addStretch(1);

  // Each observer calls the whole render, which reads the current values afresh, so the order in
  // which the store changes them does not matter.
  ui::observe(this, store_.isLinked, [this] { render(); });
  ui::observe(this, store_.linkedName, [this] { render(); });
  ui::observe(this, store_.statusMessage, [this] { render(); });
  ui::observe(this, store_.isEnabled, [this] { render(); });
  ui::observe(this, store_.linkCode, [this] { render(); });
  // Chooses the page and fills the labels that were created empty, before the sheet is first
  // shown.
  render();
}

PhoneAlertsView::~PhoneAlertsView() {
  // If the sheet is destroyed while visible, this class's hideEvent can no longer be reached from
  // the QWidget destructor, so polling is stopped here. After an ordinary hide this is a second
  // stop.
  store_.stopLinkPolling();
}

void PhoneAlertsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  store_.startLinkPolling();
}

void PhoneAlertsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  store_.stopLinkPolling();
}

void PhoneAlertsView::render() {
  // The configuration is tested first, so a store that is not configured shows the first page even
  // if isLinked is true.
  state_ = !store_.isConfigured()  ? State::notAvailable
           : store_.isLinked.get() ? State::linked
                                   : State::notLinked;
  stack_->setCurrentIndex(int(state_));
  // The stack sizes to the page on show; let pages that are not shown take no height.
  for (int i = 0; i < stack_->count(); ++i)
    stack_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                     i == int(state_) ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // Runs after the policies are set, so that the new size comes from the page now on show.
  stack_->adjustSize();

  const auto link = store_.telegramLinkURL();
  // Encoding and scaling are done just when the link differs from the one last drawn, since render
  // also runs for changes of name, status or switch. A missing link is compared as an empty
  // string. While another page is shown shownLink_ is left alone, so coming back with the same
  // link reuses the picture.
  if (state_ == State::notLinked && link.value_or("") != shownLink_) {
    shownLink_ = link.value_or("");
    auto image = link ? makePhoneLinkQRCode(*link) : std::nullopt;
    if (image) {
      // Twice the point size, so the modules stay sharp on high-density screens too.
      QPixmap pixmap =
          QPixmap::fromImage(image->scaled(440, 440, Qt::IgnoreAspectRatio, Qt::FastTransformation));
      // At ratio 2 the 440 pixels measure 220 in the label's units, which fills the space inside
      // its padding. Without it the pixmap would count as 440 wide and be cut off.
      pixmap.setDevicePixelRatio(2);
      qr_->setPixmap(pixmap);
    } else
      qr_->clear();
    qr_->setVisible(image.has_value());
    // The link lands inside a quoted HTML attribute, so ampersands and quotes in it must be
    // escaped. The label decodes them again before it passes the link to linkActivated.
    if (link)
      openLink_->setText(QString("<a href=\"%1\">Open on this computer</a>")
                             .arg(QString::fromStdString(*link).toHtmlEscaped()));
    openLink_->setVisible(link.has_value());
  }
  const std::string& name = store_.linkedName.get();
  // The name goes into a plain-text label, so markup in it would show as typed.
  linkedLabel_->setText(
      QString::fromStdString(name.empty() ? "Linked to Telegram" : "Linked to Telegram (" + name + ")"));
  enabled_->setChecked(store_.isEnabled.get());
  const std::string& status = store_.statusMessage.get();
  status_->setText(QString::fromStdString(status));
  // A hidden widget takes no room in the column, so an empty status leaves no gap under the pages.
  status_->setVisible(!status.empty());
}

}  // namespace brevants
