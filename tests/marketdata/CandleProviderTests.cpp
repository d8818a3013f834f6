/*
 * Checks that the provider built for this product answers every request with a not-configured
 * error, before the request call returns, and that each factory call yields a separate object. The
 * progress handler is state shared by free functions, so its test removes what it installs.
 */
#include <gtest/gtest.h>

#include "marketdata/CandleProvider.h"

namespace brevants {
namespace {

constexpr const char* kNotConfigured = "No candle provider is configured for this product.";

TEST(CandleProvider, EveryRequestFailsAtOnceWithNotConfigured) {
  auto provider = makeUnavailableCandleProvider("AAPL", "5m");
  // The second round shows that a failed request leaves the provider answering the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int calls = 0;
    provider->fetchCandles(126, "3m", [&](auto result) {
      ++calls;
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().description, kNotConfigured);
      EXPECT_EQ(result.error().providerError, CandleProviderError::notConfigured);
    });
    provider->fetchHistory(6, [&](auto result) {
      ++calls;
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), CandleFetchError::from(CandleProviderError::notConfigured));
    });
    EXPECT_EQ(calls, 2) << "both completions run synchronously, once each";
  }
}

TEST(CandleProvider, FactoryGivesEachBotItsOwnProvider) {
  auto first = candleProviderFactory()("AAPL", "5m");
  auto second = candleProviderFactory()("AAPL", "5m");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(dynamic_cast<UnavailableCandleProvider*>(first.get()), nullptr);
  EXPECT_EQ(errorDescription(CandleProviderError::notConfigured), kNotConfigured);
}

TEST(CandleProvider, ProgressHandlerIsCalledOnlyWhileInstalled) {
  std::vector<std::pair<std::string, double>> seen;
  // With no handler installed the report is dropped, not kept for a later one.
  reportHistoryFetchProgress("ignored", 0.5);
  setHistoryFetchProgressHandler(
      [&](const std::string& text, double fraction) { seen.emplace_back(text, fraction); });
  EXPECT_TRUE(hasHistoryFetchProgressHandler());
  reportHistoryFetchProgress("Fetching…", 0.07);
  // An empty function uninstalls the handler. This must happen before the test ends, because the
  // lambda refers to the local vector.
  setHistoryFetchProgressHandler({});
  EXPECT_FALSE(hasHistoryFetchProgressHandler());
  reportHistoryFetchProgress("late", 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "Fetching…");
  EXPECT_DOUBLE_EQ(seen[0].second, 0.07);
}

}  // namespace
}  // namespace brevants
