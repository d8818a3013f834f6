#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevants {

class AlpacaCredentialsStore;
class AlertVoiceSuite;

// True when the draft may be saved: something left after trimming, and no line breaks or other
// control characters inside (they would end up in HTTP headers).
bool isSavableKeyDraft(const std::string& text);

// The Alpaca API keys sheet. The drafts are the dashboard's; Cancel keeps them, Save stores them.
class AlpacaKeysSheet : public QWidget {
  Q_OBJECT
 public:
  AlpacaKeysSheet(AlpacaCredentialsStore& credentials, AlertVoiceSuite& voice, std::string& keyIDDraft,
                  std::string& secretDraft, std::function<void()> close, QWidget* parent = nullptr);

  QLineEdit* keyIDField() const { return keyID_; }
  QLineEdit* secretField() const { return secret_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QCheckBox* spellToggle() const { return spell_; }
  QLabel* errorLabel() const { return error_; }

 private:
  void updateSaveEnabled();

  AlpacaCredentialsStore& credentials_;
  std::string& keyIDDraft_;
  std::string& secretDraft_;
  std::function<void()> close_;
  QLineEdit* keyID_ = nullptr;
  QLineEdit* secret_ = nullptr;
  QCheckBox* spell_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace brevants
