#pragma once

#include <QGroupBox>

#include <optional>
#include <vector>

#include "ui/backtest/CapitalCapTwoPassFlowchart.h"

class QLabel;

namespace brevants {

// One step of the explainer: a rounded box with its title and optional subtitle.
class FlowchartBox : public QWidget {
  Q_OBJECT
 public:
  FlowchartBox(CapitalCapTwoPassFlowchart::Box box, QWidget* parent = nullptr);
  const CapitalCapTwoPassFlowchart::Box& box() const { return box_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CapitalCapTwoPassFlowchart::Box box_;
};

// Explains, as a left-to-right flowchart, how a multi-card backtest with a portfolio cap runs in
// two passes; one pass can be highlighted. It depends on no store; where it is narrower than its
// six boxes side by side, the boxes wrap onto further rows.
class CapitalCapTwoPassFlowchartView : public QGroupBox {
  Q_OBJECT
 public:
  using HighlightPass = CapitalCapTwoPassFlowchart::HighlightPass;

  explicit CapitalCapTwoPassFlowchartView(std::optional<int64_t> cardCount = std::nullopt,
                                          std::optional<HighlightPass> highlightPass = std::nullopt,
                                          QWidget* parent = nullptr);

  static std::string passOneTitle(std::optional<int64_t> cardCount) {
    return CapitalCapTwoPassFlowchart::passOneTitle(cardCount);
  }
  // Redraws from new inputs.
  void setInputs(std::optional<int64_t> cardCount, std::optional<HighlightPass> highlightPass);
  const std::vector<FlowchartBox*>& boxes() const { return boxes_; }
  // The rows the boxes take at the chart's present width.
  int rowCount() const;

 private:
  void rebuild();

  std::optional<int64_t> cardCount_;
  std::optional<HighlightPass> highlightPass_;
  QWidget* row_ = nullptr;
  std::vector<FlowchartBox*> boxes_;
};

}  // namespace brevants
