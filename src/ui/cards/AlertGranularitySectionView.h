#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/Brevant.h"
#include "ui/TabChain.h"
#include "ui/cards/AlertCardView.h"

namespace brevants {

// The inputs of one timeframe section; equal inputs leave the section untouched.
struct AlertGranularitySectionModel {
  std::string granularity;
  std::vector<std::string> symbols;
  std::map<std::string, AlertCardSnapshot> snapshots;
  std::map<std::string, Brevant> alertsByKey;
  std::map<std::string, AlertCardHistorySummary> historyByKey;

  bool operator==(const AlertGranularitySectionModel&) const = default;

  // One tile per symbol, in order: its snapshot or the placeholder, its alert and its summary.
  AlertCardModel tile(const std::string& symbol) const;
  // "5m timeframe", "1h / 60m timeframe".
  QString title() const;
};

// One timeframe: a coloured header over an adaptive grid of tiles (340–400 points wide).
class AlertGranularitySectionView : public QWidget, public DrawsChildrenInOrder {
 public:
  static constexpr double kMinColumn = 340;
  static constexpr double kMaxColumn = 400;
  static constexpr double kSpacing = 14;
  static constexpr double kSidePadding = 12;

  // Columns that fit a section of this width, and each tile's width.
  static int columnCount(double width);
  static double tileWidth(double width);

  AlertGranularitySectionView(AlertGranularitySectionModel model,
                              std::function<void(const AlertCardSelection&)> onOpen,
                              QWidget* parent = nullptr);

  // Rebuilds only the tiles whose inputs changed; nothing when the section's inputs are equal.
  void setModel(AlertGranularitySectionModel model);
  // A card's alert and summary, as a change of the feed leaves them.
  struct TileFeed {
    std::string cardKey;
    std::optional<Brevant> alert;
    std::optional<AlertCardHistorySummary> history;
    bool setsAlert = true;  // false: the summary alone (a card the section keeps no alert for)
  };
  // Gives these cards their alert and summary; no other tile is looked at, and a tile whose alert
  // and summary are unchanged is left as it is. The number of tiles given a new model.
  int setTileFeeds(const std::vector<TileFeed>& feeds);
  const AlertGranularitySectionModel& model() const { return model_; }
  // The tile of a card key, if the section shows it.
  AlertCardView* tile(const std::string& cardKey) const;
  int tileCount() const { return static_cast<int>(tiles_.size()); }
  std::vector<QWidget*> childrenAsDrawn() const override;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double headerHeight() const;
  void syncTiles();
  void placeTiles();
  void tilesResized();

  AlertGranularitySectionModel model_;
  std::function<void(const AlertCardSelection&)> onOpen_;
  std::vector<std::pair<std::string, AlertCardView*>> tiles_;  // in display order
};

}  // namespace brevants
