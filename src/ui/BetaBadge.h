#pragma once

#include <QLabel>

namespace brevants {

// The small orange "Beta" tag that follows the title of an experimental option.
class BetaBadge : public QLabel {
  Q_OBJECT
 public:
  explicit BetaBadge(QWidget* parent = nullptr);
};

}  // namespace brevants
