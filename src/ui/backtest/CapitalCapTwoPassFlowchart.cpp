/*
 * Turns a card count and an optional highlighted pass into the descriptions of the chart's boxes,
 * in reading order and without drawing anything.
 */
#include "ui/backtest/CapitalCapTwoPassFlowchart.h"

#include <fmt/format.h>

namespace brevants {

std::string CapitalCapTwoPassFlowchart::passOneTitle(std::optional<int64_t> cardCount) {
  // A missing, zero or negative count leaves the number out of the title.
  if (!cardCount || *cardCount < 1) return "Pass 1: run all cards";
  return fmt::format("Pass 1: run all {} cards", *cardCount);
}

std::vector<CapitalCapTwoPassFlowchart::Box> CapitalCapTwoPassFlowchart::boxes(
    std::optional<int64_t> cardCount, std::optional<HighlightPass> highlight) {
  // An empty highlight equals neither pass, so no box stands out. A match raises the fill from
  // 0.04 to 0.08 and swaps the thin outline for an orange one 2 wide.
  auto box = [](std::string title, std::optional<std::string> subtitle, bool highlighted) {
    Box b{std::move(title), std::move(subtitle), highlighted};
    if (highlighted) {
      b.fillOpacity = 0.08;
      b.orangeOutline = true;
      b.outlineOpacity = 1;
      b.outlineWidth = 2;
    }
    return b;
  };
  return {
      box(passOneTitle(cardCount), "uncapped mapping", highlight == HighlightPass::discovery),
      box("Collect every open/close with timestamp + size", std::nullopt, false),
      box("Globally sort events chronologically", std::nullopt, false),
      box("Greedy accept: take opens that fit under cap at that moment", std::nullopt, false),
      box("Pass 2: filter pass 1 results", "no re-simulation", highlight == HighlightPass::enforcement),
      box("Capped P/L + capital timeline + forgone trades", std::nullopt, false),
  };
}

}  // namespace brevants
