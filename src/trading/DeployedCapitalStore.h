#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Published.h"
#include "settings/CapitalSources.h"
#include "trading/RecordId.h"
#include "trading/TradingCardKey.h"

namespace brevants {

class CapitalTimelineStore;
namespace testing {
struct CapitalReservationsAccess;
}

// The open positions of one card.
struct ExposureLine {
  std::string id;  // "<symbol>_<granularity>"
  std::string symbol;
  std::string granularity;
  double deployed = 0;
  int64_t openCount = 0;
  double unrealizedPnL = 0;

  bool operator==(const ExposureLine&) const = default;
};

// How much money is in open positions now, per card and in total, and the dollars promised to
// live entries still being placed. Lock order: `reservationLock`, then `lock`; never the reverse.
class DeployedCapitalStore final : public DeployedCapitalSource {
 public:
  // Made on first use and installed as the capital rules' deployed-capital source.
  static DeployedCapitalStore& shared();
  // `timelines` receives the live samples (the shared store when none is given).
  explicit DeployedCapitalStore(CapitalTimelineStore* timelines = nullptr);
  ~DeployedCapitalStore() override;
  DeployedCapitalStore(const DeployedCapitalStore&) = delete;
  DeployedCapitalStore& operator=(const DeployedCapitalStore&) = delete;

  // Guards the per-card lines and the total the gates read.
  mutable std::mutex lock;
  // Guards the reservations; taken before `lock` when both are needed.
  mutable std::mutex reservationLock;

  // Main thread: the published picture.
  Published<std::vector<ExposureLine>> lines;  // by symbol, then granularity
  Published<double> totalDeployedPublished{0.0};
  Published<int64_t> totalOpenPositions{0};
  Published<double> totalUnrealizedPnL{0.0};

  // Any thread: the total over all lines, read under `lock`. The entry gates and the live capital
  // cap read this, never the published copy, so they see every line already written.
  double totalDeployed() const override;

  // Any thread, when a card publishes its status: the card keeps a line while it has open
  // positions and deployed dollars, and loses it otherwise.
  void updateLine(const std::string& symbol, const std::string& granularity, double deployed,
                  int64_t openCount, double unrealizedPnL);
  // Main thread: the same line change, with the published picture recomputed once at the end of
  // the main-queue turn however many cards change their lines in it (a status refresh of every
  // card). The gates' total under `lock` sees the line at once.
  void updateLineDeferringPublish(const std::string& symbol, const std::string& granularity, double deployed,
                                  int64_t openCount, double unrealizedPnL);
  // Main thread: one card's deployed amount with one open position (0 removes the card).
  void setDeployed(const std::string& cardKey, double amount);
  // Replaces every line by the cards still holding positions at the end of their backtests. The
  // summaries need `symbol`, `granularity`, `openPositionsAtEnd`, `deployedAtEnd`, `unrealizedPnL`.
  template <typename Summary>
  void rebuildPerBotLines(const std::vector<Summary>& summaries) {
    std::vector<ExposureLine> atEnd;
    for (const auto& summary : summaries)
      atEnd.push_back(ExposureLine{tradingCardKey(summary.symbol, summary.granularity), summary.symbol,
                                   summary.granularity, summary.deployedAtEnd, summary.openPositionsAtEnd,
                                   summary.unrealizedPnL});
    replaceLines(atEnd);
  }
  // Lines with at least one open position replace all lines (a later one of a card wins).
  void replaceLines(const std::vector<ExposureLine>& atEnd);
  void recomputeAndPublish(bool recordSample);

  // Any thread: promises `amount` to an entry being placed unless `breachesCap`, called with the
  // deployed and already reserved dollars, says the cap would be broken. Reservations are taken
  // one at a time, so two entries never both pass on the same free room.
  std::optional<RecordId> reserveCapital(double amount, const std::function<bool(double)>& breachesCap);
  void releaseReservation(const RecordId& id);
  double reservedTotal() const;

 private:
  // The test support reads the reservations and puts an earlier picture back, so that a test leaves
  // the shared store as it found it whatever its entries left behind.
  friend struct testing::CapitalReservationsAccess;

  struct Totals {
    std::vector<ExposureLine> lines;
    double deployed = 0;
    int64_t openPositions = 0;
    double unrealizedPnL = 0;
  };
  Totals recomputeLines();  // caller holds `lock`
  void storeLine(const std::string& symbol, const std::string& granularity, double deployed,
                 int64_t openCount, double unrealizedPnL);
  void publish(Totals totals, bool recordSample);

  CapitalTimelineStore* timelines_;
  std::map<std::string, ExposureLine> perBot_;                       // under `lock`
  double total_ = 0;                                                 // under `lock`
  std::unordered_map<RecordId, double, RecordIdHash> reservations_;  // under `reservationLock`
  bool publishPending_ = false;                                      // main thread
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevants
