#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/Brevant.h"
#include "platform/MainQueue.h"
#include "ui/cards/AlertCardSelection.h"
#include "ui/cards/DrawList.h"

namespace brevants {

// What a tile shows. Equal inputs leave the tile untouched: the snapshot, the alert's id and
// dismissal time and the summary decide.
struct AlertCardModel {
  AlertCardSnapshot snapshot;
  std::optional<Brevant> alert;
  std::optional<AlertCardHistorySummary> history;

  bool operator==(const AlertCardModel& other) const;
  // Whether this tile shows the same alert and summary as these.
  bool sameFeed(const std::optional<Brevant>& otherAlert,
                const std::optional<AlertCardHistorySummary>& otherHistory) const;
};

// The placeholder a section shows for a card that has no snapshot yet.
AlertCardSnapshot placeholderSnapshot(const std::string& symbol, const std::string& granularity);

// One tile of the card grid: symbol, data depth, price, indicators, alert state and a mini chart.
// Painted in one pass; a click asks the grid to open the card.
class AlertCardView : public QWidget {
 public:
  // Room around the card for its glow; the card itself is the widget's rect inset by this.
  static constexpr int kGlowMargin = 6;

  struct Drawing {
    DrawList base;            // background, border, texts and badges
    QRectF chartRect;         // the mini chart, clipped to radius 6
    DrawList overlay;         // the hover hint, over the chart
    double height = 0;        // the card's height
    size_t cardShapes = 0;    // the leading shapes of `base` that draw the card itself (glow, fill, border)
    size_t rightAligned = 0;  // the shapes of `base` from here on sit at the card's right edge
  };
  // The card laid out at `width`, with its top-left corner at `origin`.
  static Drawing layout(const AlertCardModel& model, double width, bool hovering, Date now,
                        QPointF origin = {});
  // The texts the tile shows, for tests and tooltips.
  static QString alertLineText(const Brevant& alert);
  static QString lastAlertText(const AlertCardHistorySummary& summary, Date now);
  static QString toolTipText(const AlertCardSnapshot& snapshot);
  static double cardHeight(const AlertCardModel& model);
  // A card is one of two heights: with the alert line (an active alert or earlier ones) or without.
  static double cardHeight(bool withAlertLine);
  static bool showsAlertLine(const AlertCardModel& model);

  AlertCardView(AlertCardModel model, std::function<void()> onOpen, QWidget* parent = nullptr);
  ~AlertCardView() override;

  // Repaints only when the new inputs differ.
  void setModel(AlertCardModel model);
  const AlertCardModel& model() const { return model_; }
  void setOnOpen(std::function<void()> onOpen) { onOpen_ = std::move(onOpen); }
  bool isHovering() const { return hovering_; }
  // Whether the next paint reuses the card painted before (for tests).
  bool hasPaintedFrame() const { return frame_ != nullptr; }
  void setHovering(bool hovering);

  QSize sizeHint() const override;
  // Paints the card at `rect` (the card without its glow margin) into any painter.
  static void paintCard(QPainter& painter, const AlertCardModel& model, const QRectF& rect, bool hovering,
                        Date now);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The painted card, reused while its inputs, hover, size and countdown are unchanged.
  struct Frame;
  void dropFrame();
  void refreshCountdown();

  AlertCardModel model_;
  std::function<void()> onOpen_;
  bool hovering_ = false;
  TimerToken countdown_;
  std::unique_ptr<Frame> frame_;
};

}  // namespace brevants
