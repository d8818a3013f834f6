#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signals/Pattern.h"

namespace brevants {

// One entry of the pattern catalogue: the shape of a pattern's candle run and reversal, the colour
// of every candle on each side (true = green) and the captions of both sides.
struct PatternVisual {
  Pattern pattern = Pattern::five;
  int trendCount = 0;
  int reversalCount = 0;
  int allowedExceptions = 0;
  std::optional<std::vector<bool>> customLongFlags;
  std::optional<std::vector<bool>> customShortFlags;
  std::optional<std::string> customCaption;
  std::optional<std::string> customShortCaption;

  std::int64_t id() const { return rawValue(pattern); }

  std::string caption() const;
  std::string shortCaption() const;
  std::vector<bool> derivedFlags(bool shortSide) const;
  // The colours a strip draws for one side: the custom flags when the entry gives them, otherwise
  // the derived ones; the testerSmoke entry has no run to derive from and draws `smokeFlags`.
  std::vector<bool> sideFlags(bool shortSide, const std::vector<bool>& smokeFlags) const;
  // The guide's sides: the smoke entry draws one green candle long and no short side.
  std::vector<bool> longFlags() const;
  // Empty when the entry has no short side to draw.
  std::vector<bool> shortFlags() const;

  // The pro entries (testerSmoke first), the traditional entries, and both without testerSmoke.
  static const std::vector<PatternVisual>& proVisuals();
  static const std::vector<PatternVisual>& traditionalVisuals();
  static std::vector<PatternVisual> allVisuals();
  // The first entry of the pro table followed by the traditional table for the pattern.
  static const PatternVisual* lookup(Pattern pattern);
};

}  // namespace brevants
