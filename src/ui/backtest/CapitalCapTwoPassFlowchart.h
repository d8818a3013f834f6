#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevants {

// What the two-pass capital-cap explainer draws, from its two inputs, without a screen: a row of
// six boxes joined by five arrows, one box per step of a Run All with a portfolio cap.
struct CapitalCapTwoPassFlowchart {
  enum class HighlightPass { discovery, enforcement };

  struct Box {
    std::string title;
    std::optional<std::string> subtitle;
    bool highlighted = false;
    double fillOpacity = 0.04;   // of the primary colour
    bool orangeOutline = false;  // else the primary colour at `outlineOpacity`
    double outlineOpacity = 0.12;
    double outlineWidth = 1;
  };

  static constexpr const char* groupTitle = "Why Run All uses 2 passes";
  static constexpr const char* arrowSymbol = "arrow.right";
  static constexpr int boxTextWidth = 132;
  static constexpr int boxPadding = 10;
  static constexpr int cornerRadius = 8;
  static constexpr int arrowPadding = 6;
  static constexpr int rowPadding = 4;

  // "Pass 1: run all cards", or with a count of at least 1 "Pass 1: run all 12 cards".
  static std::string passOneTitle(std::optional<int64_t> cardCount);
  static std::vector<Box> boxes(std::optional<int64_t> cardCount, std::optional<HighlightPass> highlight);
  // Arrows sit between neighbouring boxes.
  static constexpr int arrowCount = 5;
};

}  // namespace brevants
