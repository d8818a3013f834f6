/*
 * Builds the form that edits the two key drafts, and decides when they may be saved. Each
 * keystroke goes straight into the caller's strings, which therefore keep unfinished text after
 * the sheet closes, and then re-evaluates the Save button. Saving hands both drafts to the
 * credentials store; success closes the sheet, failure shows the store's message in it. The voice
 * checkbox is independent of Save and takes effect at once.
 */
#include "ui/AlpacaKeysSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/AlertVoiceSuite.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"

namespace brevants {

// Blanks at either end are skipped, then each byte between is checked: " AB\n" passes because only
// "AB" is examined, while "A\nB" is refused. Empty or all-blank text is refused too.
bool isSavableKeyDraft(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  const auto last = text.find_last_not_of(blanks);
  for (size_t i = first; i <= last; ++i) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and would
    // count as a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

AlpacaKeysSheet::AlpacaKeysSheet(AlpacaCredentialsStore& credentials, AlertVoiceSuite& voice,
                                 std::string& keyIDDraft, std::string& secretDraft,
                                 std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      credentials_(credentials),
      keyIDDraft_(keyIDDraft),
      secretDraft_(secretDraft),
      close_(std::move(close)) {
  setFixedWidth(460);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  column->addWidget(makeLabel("Alpaca API keys", textFont(TextStyle::title2, QFont::DemiBold),
                              Palette::primaryText(), this));
  auto* info = makeLabel(
      "Basic (free) IEX stream — one connection, max 30 symbols. Keys import from Ostrel if present.",
      textFont(TextStyle::callout), Palette::secondary(), this);
  info->setWordWrap(true);
  column->addWidget(info);

  keyID_ = new QLineEdit(QString::fromStdString(keyIDDraft_), this);
  keyID_->setPlaceholderText("Key ID");
  secret_ = new QLineEdit(QString::fromStdString(secretDraft_), this);
  secret_->setPlaceholderText("Secret key");
  secret_->setEchoMode(QLineEdit::Password);
  for (auto* field : {keyID_, secret_}) {
    field->setMinimumHeight(26);
    column->addWidget(field);
  }
  // Connected after the fields were given their text, so filling them does not reach
  // updateSaveEnabled() while save_ is still null.
  connect(keyID_, &QLineEdit::textChanged, this, [this](const QString& t) {
    keyIDDraft_ = t.toStdString();
    updateSaveEnabled();
  });
  connect(secret_, &QLineEdit::textChanged, this, [this](const QString& t) {
    secretDraft_ = t.toStdString();
    updateSaveEnabled();
  });

  spell_ = new QCheckBox("Spell ticker letters in voice alerts", this);
  // bind() calls back at once, so the box shows the stored value before the toggled handler below
  // exists.
  ui::bind(spell_, voice.speakSymbolLetters, [this](bool on) { spell_->setChecked(on); });
  connect(spell_, &QCheckBox::toggled, this, [&voice](bool on) {
    // Writing only a differing value stops the echo when the box was changed by the setting
    // itself.
    if (voice.speakSymbolLetters.get() != on) voice.speakSymbolLetters.set(on);
  });
  column->addWidget(spell_);

  error_ = makeLabel({}, textFont(TextStyle::callout), Palette::red(), this);
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton("Cancel", this);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (close_) close_();
  });
  buttons->addWidget(cancel_);
  save_ = makeProminentButton("Save", Palette::blue(), this);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (!save_->isEnabled()) return;
    auto saved = credentials_.save(keyIDDraft_, secretDraft_);
    if (!saved) {
      // Nothing was stored (no secret service, or a refused text): say so and keep the sheet open.
      error_->setText(QString::fromStdString(saved.error()));
      error_->show();
      return;
    }
    if (close_) close_();
  });
  buttons->addWidget(save_);
  column->addLayout(buttons);
  // Drafts kept from an earlier opening may already be savable, so the button's first state is
  // computed here.
  updateSaveEnabled();
}

void AlpacaKeysSheet::updateSaveEnabled() {
  save_->setEnabled(isSavableKeyDraft(keyIDDraft_) && isSavableKeyDraft(secretDraft_));
}

}  // namespace brevants
