/*
 * Shows one root view at a time and swaps it whenever the disclaimer store's acceptance value
 * changes, fitting the window's minimum size to the new view.
 */
#include "app/BrevantsWindow.h"

#include <QVBoxLayout>

#include "ui/Bind.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsDisclaimerView.h"

namespace brevants {

BrevantsWindow::BrevantsWindow(BrevantsDisclaimerStore& disclaimer, QWidget* parent)
    : QWidget(parent), disclaimer_(disclaimer) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  resize(1180, 780);
  ui::bind(this, disclaimer_.hasAccepted, [this](bool accepted) { showRoot(accepted); });
}

void BrevantsWindow::showRoot(bool accepted) {
  // The field starts at -1, which matches neither 0 nor 1, so the first call builds a view and
  // repeated values do nothing.
  if (shownAccepted_ == int(accepted)) return;
  shownAccepted_ = int(accepted);
  // Deferred deletion keeps the old view alive while one of its own handlers may still be running.
  if (root_) root_->deleteLater();
  if (accepted) {
    root_ = new BrevantsDashboardView(this);
    root_->setMinimumSize(960, 640);
  } else {
    root_ = new BrevantsDisclaimerView(disclaimer_, /*reviewOnly=*/false, {}, {}, this);
  }
  layout()->addWidget(root_);
  // The window may not shrink below what its content allows.
  setMinimumSize(root_->minimumSize());
  root_->show();
}

}  // namespace brevants
