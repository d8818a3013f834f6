#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "alerts/PhoneAlertsStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/PhoneAlertsView.h"

namespace brevants {
namespace {

// Answers every relay request with the same reply and counts the answers. The store sends on a
// worker thread, so a test waits for every answer before this client, a local of the test, goes.
class CannedHttp final : public HttpClient {
 public:
  std::expected<HttpResponse, HttpError> send(const HttpRequest&) override {
    HttpResponse response{200, reply, {}};
    ++answered;  // the last use of this client by the worker
    return response;
  }
  const std::string reply = R"({"linked":false})";
  std::atomic<int> answered{0};
};

std::string decodeQr(const QImage& image) {
  testing::TempHome home;
  const auto path = home.root() / "qr.png";
  image.save(QString::fromStdString(path.string()));
  std::string command = "zbarimg --quiet --raw '" + path.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(PhoneAlertsView, QrCodeDecodesToTheDeepLink) {
  const std::string link = "https://t.me/BrevantsAppBot?start=0123456789abcdef0123456789abcdef";
  auto image = makePhoneLinkQRCode(link);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width() % 10, 0);  // whole modules of 10 × 10 pixels
  EXPECT_EQ(decodeQr(*image), link);
  EXPECT_FALSE(makePhoneLinkQRCode(""));
}

TEST(PhoneAlertsView, ShowsTheStateOfTheLinkAndPolls) {
  testing::InMemoryPreferences prefs;
  CannedHttp http;
  PhoneAlertsStore store(prefs, http, AppFlavor::alerts, "http://127.0.0.1:9/relay/");
  ASSERT_TRUE(store.isConfigured()) << store.relayBaseURL().value_or("none");
  PhoneAlertsView view(store, [] {});
  view.show();
  EXPECT_TRUE(store.isPolling());
  EXPECT_EQ(view.state(), PhoneAlertsView::State::notLinked);
  ASSERT_NE(view.qrLabel()->pixmap().toImage().width(), 0);
  EXPECT_EQ(decodeQr(view.qrLabel()->pixmap().toImage()).rfind("https://t.me/BrevantsAppBot?start=", 0), 0u);

  // A remote name is shown as plain text.
  store.markLinked(true, "<b>Ann</b>");
  EXPECT_EQ(view.state(), PhoneAlertsView::State::linked);
  EXPECT_EQ(view.linkedLabel()->text(), "Linked to Telegram (<b>Ann</b>)");
  EXPECT_EQ(view.linkedLabel()->textFormat(), Qt::PlainText);
  store.markLinked(true, "");
  EXPECT_EQ(view.linkedLabel()->text(), "Linked to Telegram");

  view.enabledSwitch()->setChecked(false);
  EXPECT_FALSE(store.isEnabled.get());

  view.unlinkButton()->click();
  EXPECT_EQ(view.state(), PhoneAlertsView::State::notLinked);
  EXPECT_EQ(view.statusLabel()->text(), "Unlinked.");
  view.hide();
  EXPECT_FALSE(store.isPolling());
  // The status asked for on showing and the unlink are still running on a worker.
  EXPECT_TRUE(testing::testMainQueue().pumpUntil([&] { return http.answered == 2; }));
}

TEST(PhoneAlertsView, UnconfiguredBuildSaysSo) {
  testing::InMemoryPreferences prefs;
  CannedHttp http;
  PhoneAlertsStore store(prefs, http, AppFlavor::alerts, "");
  PhoneAlertsView view(store, [] {});
  EXPECT_EQ(view.state(), PhoneAlertsView::State::notAvailable);
}

}  // namespace
}  // namespace brevants
