#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "alerts/AlertFeedStore.h"
#include "alerts/AlertTestSupport.h"
#include "app/RunApplication.h"
#include "platform/Files.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::makeAlert;

// Closing the last window ends the event loop; what the stores still hold is written on the way
// out, before anything that runs at exit.
TEST(QuittingTheApplication, ClosingTheLastWindowWritesTheNewestAlertOfTheHistory) {
  testing::TempHome home;
  const auto file = home.dataHome() / "Brevants" / "AlertHistory.json";
  nlohmann::ordered_json full = nlohmann::ordered_json::array();
  for (int i = 0; i < 2000; ++i) {
    const Date candle = Date::fromEpoch(1767628800.0 + 60.0 * i);
    full.push_back(
        *BrevantRecord::from(makeAlert("AAPL", "5m", Pattern::hammer, Brevant::Side::long_, candle, candle))
             .toJSON());
  }
  ASSERT_TRUE(files::writeAtomically(file, full.dump()));
  const Date candle = Date::fromEpoch(1767628800.0 + 60.0 * 9000);
  const auto newest = makeAlert("MSFT", "5m", Pattern::hammer, Brevant::Side::short_, candle, candle);
  testing::FakeSoundPlayer sounds;
  const auto makeStore = [&] {
    return std::make_unique<AlertFeedStore>(AlertFeedStore::Environment{file, {}, &sounds});
  };

  EXPECT_EXIT(
      {
        auto store = makeStore();
        endInOrderWhenQuitting(*qApp);
        QWidget window;
        window.show();
        store->publish(newest);
        QTimer::singleShot(0, &window, [&] { window.close(); });
        QApplication::exec();
        std::_Exit(0);  // skips the exit-time flushes: only the quit has run
      },
      ::testing::ExitedWithCode(0), "");
  const auto restarted = makeStore();
  ASSERT_FALSE(restarted->history.get().empty());
  EXPECT_EQ(restarted->history.get().front(), newest);
}

}  // namespace
}  // namespace brevants
