#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace brevants {

class BrevantsDisclaimerStore;

// The risk disclosure: full-window at first run (two acknowledgements gate acceptance), or a
// read-only sheet for review.
class BrevantsDisclaimerView : public QWidget {
  Q_OBJECT
 public:
  // `onDone` closes the review sheet (absent at first run); `onDecline` ends the application.
  BrevantsDisclaimerView(BrevantsDisclaimerStore& store, bool reviewOnly, std::function<void()> onDone = {},
                         std::function<void()> onDecline = {}, QWidget* parent = nullptr);

  QCheckBox* alertsOnlyToggle() const { return alertsOnly_; }
  QCheckBox* notAdviceToggle() const { return notAdvice_; }
  QPushButton* acceptButton() const { return accept_; }
  QPushButton* declineButton() const { return decline_; }
  QPushButton* doneButton() const { return done_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateAcceptEnabled();

  BrevantsDisclaimerStore& store_;
  bool reviewOnly_;
  std::function<void()> onDone_;
  std::function<void()> onDecline_;
  QCheckBox* alertsOnly_ = nullptr;
  QCheckBox* notAdvice_ = nullptr;
  QPushButton* accept_ = nullptr;
  QPushButton* decline_ = nullptr;
  QPushButton* done_ = nullptr;
};

}  // namespace brevants
