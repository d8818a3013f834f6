#pragma once

#include <QWidget>

namespace brevants {

class BrevantsDisclaimerStore;

// The application's one window: the risk disclosure until it is accepted, then the dashboard.
class BrevantsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit BrevantsWindow(BrevantsDisclaimerStore& disclaimer, QWidget* parent = nullptr);
  QWidget* rootView() const { return root_; }

 private:
  void showRoot(bool accepted);

  BrevantsDisclaimerStore& disclaimer_;
  QWidget* root_ = nullptr;
  int shownAccepted_ = -1;
};

}  // namespace brevants
