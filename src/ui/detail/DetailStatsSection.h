#pragma once

#include <QString>

#include <array>
#include <cstdint>

class QLabel;
class QWidget;

namespace brevants {

// The row of four tiles: the card's alerts, long against short, today's and the time of the last.
class DetailStatsSection {
 public:
  // What the tiles show; a change only rewrites their values.
  struct Key {
    int64_t total = 0;
    int64_t longCount = 0;
    int64_t todayCount = 0;
    QString lastAlert;
    bool operator==(const Key&) const = default;
  };

  QWidget* build(const Key& key);
  void patch(const Key& key);

 private:
  std::array<QLabel*, 4> values_{};  // Alerts, Long / short, Today, Last alert
};

}  // namespace brevants
