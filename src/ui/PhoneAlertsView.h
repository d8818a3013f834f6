#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QCheckBox;
class QStackedWidget;

namespace brevants {

class PhoneAlertsStore;

// The QR image of a link: each module 10 × 10 pixels; nothing when the text cannot be encoded.
std::optional<QImage> makePhoneLinkQRCode(const std::string& text);

// The phone-alert setup sheet: link a phone by QR code, then switch messages, test or unlink.
// Showing it starts link polling; closing it stops polling.
class PhoneAlertsView : public QWidget {
  Q_OBJECT
 public:
  PhoneAlertsView(PhoneAlertsStore& store, std::function<void()> dismiss, QWidget* parent = nullptr);
  ~PhoneAlertsView() override;

  enum class State { notAvailable, notLinked, linked };
  State state() const { return state_; }
  QLabel* linkedLabel() const { return linkedLabel_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* qrLabel() const { return qr_; }
  QPushButton* unlinkButton() const { return unlink_; }
  QPushButton* testButton() const { return test_; }
  QCheckBox* enabledSwitch() const { return enabled_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();

  PhoneAlertsStore& store_;
  std::function<void()> dismiss_;
  State state_ = State::notAvailable;
  QStackedWidget* stack_ = nullptr;
  QLabel* qr_ = nullptr;
  QLabel* openLink_ = nullptr;
  QLabel* linkedLabel_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* unlink_ = nullptr;
  QLabel* status_ = nullptr;
  std::string shownLink_;
};

}  // namespace brevants
