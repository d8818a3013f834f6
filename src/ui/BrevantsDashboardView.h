#pragma once

#include <QWidget>

namespace brevants {

// The window's content once the disclosure is accepted.
class BrevantsDashboardView : public QWidget {
  Q_OBJECT
 public:
  explicit BrevantsDashboardView(QWidget* parent = nullptr);
};

}  // namespace brevants
