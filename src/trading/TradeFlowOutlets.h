#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brevants {

// Where the trade flow's announcements go that live in libraries above the trade manager: the
// phone relay (alert delivery) and the live session's totals (card bots). Each is installed once
// at start-up; until then nothing is sent.
struct TradeFlowHooks {
  std::function<void(const std::string& text)> sendPhoneText;
  std::function<void()> refreshLiveSessionTotals;
};
void installTradeFlowHooks(TradeFlowHooks hooks);

// The trade flow's outlets, one place for each: console-free side effects of an entry or a close.
namespace tradeflow {

// Sent only by the live-bot product; never in this one.
void sendPhoneText(const std::string& text);
void refreshLiveSessionTotals();

void announceEntrySignal(const std::string& symbol, const std::string& granularity, bool isLong);
void announceTradeEntered(const std::string& symbol, bool isLong, const std::string& granularity);
void announceTradeClosed(const std::string& symbol, double profit, bool isLong);
void playTradeEntryChime();
// The tester-smoke entry's sound (system sound 1054).
void playSmokeEntrySound();

}  // namespace tradeflow

}  // namespace brevants
