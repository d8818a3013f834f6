#include "ui/BrevantsDashboardView.h"

#include <QVBoxLayout>

namespace brevants {

BrevantsDashboardView::BrevantsDashboardView(QWidget* parent) : QWidget(parent) {
  setObjectName("BrevantsDashboardView");
  new QVBoxLayout(this);
}

}  // namespace brevants
