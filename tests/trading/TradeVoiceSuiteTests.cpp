/*
 * Pins down what the trade voice says, chimes and shows, with fakes in place of the speech device,
 * the sound player and the preferences. An announcement plays its chime, posts a banner and hands
 * its sentence to the device, or lets it wait in the suite while an earlier one is being spoken.
 * The device's report on a sentence, made here by calling finish, decides whether the next one
 * goes out. Banners are read only after the main queue has run. Later tests cover the stored
 * switches, a device shared with the alert voice, and real synthesis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "alerts/AlertVoiceSuite.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/TradeAnnouncementStore.h"
#include "trading/TradeVoiceSuite.h"

namespace brevants {
namespace {

using testing::FakeSoundPlayer;
using testing::FakeSpeechSynthesizer;
using testing::InMemoryPreferences;
using testing::testMainQueue;

// A whole number followed by m or h, in either case, is put into words, and other text comes back
// unchanged: a space, a fraction, a missing number or unit, a day, or a number too long for an
// integer. From 60 minutes on, only whole hours are spoken and the rest is dropped: 90m gives 90 /
// 60 = 1, "one hour", and 270m gives 4.
TEST(TradeVoicePhrases, SpokenTimeframe) {
  std::pair<const char*, const char*> cases[] = {
      {"1m", "one minute"},
      {"5m", "5 minute"},
      {"59m", "59 minute"},
      {"60m", "one hour"},
      {"90m", "one hour"},
      {"120m", "2 hour"},
      {"240m", "4 hour"},
      {"270m", "4 hour"},
      {"1H", "one hour"},
      {"2h", "2 hour"},
      {"15M", "15 minute"},
      {"1d", "1d"},
      {"", ""},
      {"m", "m"},
      {"H", "H"},
      {"5 m", "5 m"},
      {"1.5h", "1.5h"},
      {"15", "15"},
      {"Xm", "Xm"},
      {"1D", "1D"},
      {"99999999999999999999m", "99999999999999999999m"},
  };
  for (auto [granularity, words] : cases) EXPECT_EQ(spokenTimeframe(granularity), words) << granularity;
}

TEST(TradeVoicePhrases, SpokenMoney) {
  std::pair<double, const char*> cases[] = {
      {12.5, "Plus 13 dollars"},
      {-999.4, "Minus 999 dollars"},
      {999.6, "Plus 1000 dollars"},  // the thousand form starts at 1000 before rounding
      {999.5, "Plus 1000 dollars"},
      {1234, "Plus 1.2 thousand dollars"},
      {1000, "Plus 1.0 thousand dollars"},
      {-1250.0, "Minus 1.2 thousand dollars"},
      {-1260.0, "Minus 1.3 thousand dollars"},
      {0, "Plus 0 dollars"},
      {-0.4, "Minus 0 dollars"},
      {0.5, "Plus 1 dollars"},
      {std::numeric_limits<double>::infinity(), "Plus inf thousand dollars"},
      {std::nan(""), "Minus nan dollars"},
  };
  for (auto [amount, words] : cases) EXPECT_EQ(spokenMoney(amount), words) << amount;
}

class TradeVoiceTest : public ::testing::Test {
 protected:
  // Runs the main queue first, because banners reach the store through it. Each id is then cut at
  // its last dash, so a test can compare the stable part; an id without a dash would be kept
  // whole.
  std::vector<std::string> bannerIds() {
    testMainQueue().runDue();
    std::vector<std::string> out;
    for (const auto& a : banners.active.get()) out.push_back(a.id.substr(0, a.id.rfind('-')));
    return out;
  }

  // The fakes and the store stand before the suite because it is built with their addresses: they
  // exist before it is made and outlive it when the fixture is torn down.
  FakeSpeechSynthesizer speech;
  FakeSoundPlayer sounds;
  InMemoryPreferences prefs;
  TradeAnnouncementStore banners;
  TradeVoiceSuite suite{&speech, &sounds, &prefs, &banners};
};

TEST_F(TradeVoiceTest, AShortSignalIsSpokenLowerWithoutItsMarker) {
  suite.announceEntrySignal("TSLA", "15m", false);
  // An assertion that ends the test here, since the next line would read past the end of an empty
  // list.
  ASSERT_EQ(speech.utterances().size(), 1u);
  const Utterance u = speech.utterances()[0];
  EXPECT_EQ(u.text, "Short signal. T. S. L. A. 15 minute.");
  EXPECT_DOUBLE_EQ(u.pitch, 0.85);
  EXPECT_DOUBLE_EQ(u.rate, 0.5 * 0.9);
  EXPECT_EQ(u.voice, "en-US");
  EXPECT_DOUBLE_EQ(u.volume, 1.0);
  EXPECT_EQ(sounds.played(), std::vector<std::string>{"named:Funk"});
  EXPECT_EQ(bannerIds(), std::vector<std::string>{"signal-TSLA"});
}

TEST_F(TradeVoiceTest, EachAnnouncementHasItsBannerChimeSentenceAndTone) {
  // Goes through the shared preferences: each suite made in the loop below starts from the stored
  // value, so its symbols are spoken whole.
  suite.speakSymbolLetters.set(false);
  struct Case {
    std::function<void(TradeVoiceSuite&)> call;
    const char* banner;  // id without its last part
    const char* chime;
    const char* sentence;
    // The rows also fix what each part depends on. The banner id puts the symbol in capitals while
    // the sentence keeps it as given, and the timeframe is spoken for a signal but not for an
    // entry. A close takes its word, chime and pitch from the profit and not from the side: both
    // closes pass true, yet 0 is a win and -1234 a loss.
    double pitch;
  } cases[] = {
      {[](auto& s) { s.announceEntrySignal("aapl", "1h", true); }, "signal-AAPL", "named:Glass",
       "Long signal. aapl. one hour.", 1.08},
      {[](auto& s) { s.announceTradeEntered("AAPL", true, "5m"); }, "entered-AAPL", "named:Glass",
       "Long entered. AAPL.", 1.08},
      {[](auto& s) { s.announceTradeEntered("MSFT", false, "5m"); }, "entered-MSFT", "named:Funk",
       "Short entered. MSFT.", 0.85},
      {[](auto& s) { s.announceTradeClosed("AAPL", true, 0); }, "closed-AAPL-", "named:Glass",
       "Win. AAPL. Plus 0 dollars.", 1.08},
      {[](auto& s) { s.announceTradeClosed("MSFT", true, -1234); }, "closed-MSFT-", "named:Funk",
       "Loss. MSFT. Minus 1.2 thousand dollars.", 0.85},
  };
  for (const auto& c : cases) {
    // New for each row, so that the counts of one utterance, one chime and one banner belong to
    // that row alone.
    TradeAnnouncementStore store;
    FakeSpeechSynthesizer device;
    FakeSoundPlayer player;
    TradeVoiceSuite voice{&device, &player, &prefs, &store};
    c.call(voice);
    testMainQueue().runDue();
    ASSERT_EQ(device.utterances().size(), 1u) << c.sentence;
    EXPECT_EQ(device.utterances()[0].text, c.sentence);
    EXPECT_DOUBLE_EQ(device.utterances()[0].pitch, c.pitch) << c.sentence;
    EXPECT_EQ(player.played(), std::vector<std::string>{c.chime}) << c.sentence;
    ASSERT_EQ(store.active.get().size(), 1u) << c.sentence;
    EXPECT_TRUE(store.active.get()[0].id.starts_with(c.banner)) << store.active.get()[0].id;
  }
}

TEST_F(TradeVoiceTest, MissingChimesFallBackToSystemSounds) {
  sounds.setMissing("Glass");
  sounds.setMissing("Funk");
  // The voice is off to show that the choice of chime, fallback included, does not depend on it.
  suite.isEnabled.set(false);
  suite.announceEntrySignal("A", "5m", true);
  suite.announceEntrySignal("A", "5m", false);
  suite.announceTradeClosed("A", true, 5);
  suite.announceTradeClosed("A", true, -5);
  EXPECT_EQ(sounds.played(),
            (std::vector<std::string>{"system:1054", "system:1053", "system:1054", "system:1053"}));
}

TEST_F(TradeVoiceTest, WithTheVoiceOffAnEntryStillPostsItsBannerAndChime) {
  suite.isEnabled.set(false);
  suite.announceTradeEntered("AAPL", true, "5m");
  EXPECT_EQ(sounds.played(), std::vector<std::string>{"named:Glass"});
  EXPECT_EQ(bannerIds(), std::vector<std::string>{"entered-AAPL"});
  EXPECT_TRUE(speech.utterances().empty());
  // The sentence is dropped and not queued, so it cannot be spoken late by a following
  // announcement.
  EXPECT_EQ(suite.waitingCount(), 0u);
}

TEST_F(TradeVoiceTest, SentencesWaitTheirTurn) {
  suite.announceEntrySignal("AA", "5m", true);
  suite.announceTradeEntered("BB", false, "5m");
  suite.announceTradeClosed("CC", true, 40);
  ASSERT_EQ(speech.texts().size(), 1u) << "one sentence at a time with the device";
  EXPECT_EQ(suite.waitingCount(), 2u);
  EXPECT_TRUE(suite.isSpeaking());

  // Each finish ends the sentence with the device, upon which the suite hands over the next; the
  // loop stops when the device has nothing left to finish.
  while (speech.finish()) {
  }
  EXPECT_EQ(speech.texts(), (std::vector<std::string>{"Long signal. A. A. 5 minute.", "Short entered. B. B.",
                                                      "Win. C. C. Plus 40 dollars."}));
  const auto u = speech.utterances();
  // Pitch travels with its waiting sentence: the short entry stays low between two high ones.
  EXPECT_DOUBLE_EQ(u[1].pitch, 0.85);
  EXPECT_DOUBLE_EQ(u[2].pitch, 1.08);
  EXPECT_FALSE(suite.isSpeaking());
}

TEST_F(TradeVoiceTest, ACancelHoldsTheQueueUntilTheNextAnnouncementAndAFailureMovesOn) {
  suite.announceTradeEntered("AA", true, "5m");
  suite.announceTradeEntered("BB", true, "5m");
  // Unlike a normal end or a failure, a cancel does not pull the next sentence: BB stays in the
  // queue and the suite counts as not speaking.
  speech.finish(SpeechOutcome::cancelled);
  EXPECT_EQ(speech.texts().size(), 1u);
  EXPECT_FALSE(suite.isSpeaking());
  EXPECT_EQ(suite.waitingCount(), 1u);

  suite.announceTradeEntered("CC", true, "5m");
  EXPECT_EQ(speech.texts().back(), "Long entered. B. B.") << "the oldest waiting sentence goes first";
  speech.finish(SpeechOutcome::failed);  // no audio device: the next one still goes
  EXPECT_EQ(speech.texts().back(), "Long entered. C. C.");
}

TEST_F(TradeVoiceTest, AnnouncementsFromTradeManagerThreadsChimeOnTheSoundQueue) {
  std::vector<std::thread> threads;
  // Holds the test's own thread as well, so the check below also rules out chimes played on it.
  std::set<std::thread::id> announcing{std::this_thread::get_id()};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) suite.announceTradeClosed("S" + std::to_string(t), true, i);
    });
  // The ids are collected before the joins, because a joined thread no longer reports its id.
  for (auto& thread : threads) announcing.insert(thread.get_id());
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(speech.texts().size(), 1u);
  // 4 threads with 10 closes each make 40 sentences: one is with the device and 39 wait, whatever
  // the order in which the threads ran.
  EXPECT_EQ(suite.waitingCount(), 39u);
  EXPECT_EQ(sounds.played().size(), 40u);
  const auto threadsPlaying = sounds.threads();
  const std::set<std::thread::id> playing(threadsPlaying.begin(), threadsPlaying.end());
  // Must hold before the set's first element is read below.
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_FALSE(announcing.contains(*playing.begin()));
  testMainQueue().runDue();
  while (speech.finish()) {
  }
  EXPECT_EQ(speech.texts().size(), 40u);
}

// Only a stored Boolean counts. A missing value, the text "false" and the number 0 all leave the
// switch at its default, on.
TEST(TradeVoiceSwitches, StartFromTheirStoredValuesAndAreStoredOnEveryChange) {
  struct Case {
    std::optional<PlistValue> stored;
    bool expected;
  } cases[] = {
      {std::nullopt, true},     {PlistValue(false), false},
      {PlistValue(true), true}, {PlistValue("false"), true},  // not a Boolean
      {PlistValue(0), true},
  };
  for (const auto& c : cases) {
    InMemoryPreferences prefs;
    if (c.stored) {
      prefs.set(TradeVoiceSuite::enabledKey, *c.stored);
      prefs.set(TradeVoiceSuite::spellSymbolsKey, *c.stored);
    }
    FakeSpeechSynthesizer speech;
    FakeSoundPlayer sounds;
    TradeAnnouncementStore banners;
    TradeVoiceSuite suite{&speech, &sounds, &prefs, &banners};
    EXPECT_EQ(suite.isEnabled.get(), c.expected) << (c.stored ? c.stored->dump() : "missing");
    EXPECT_EQ(suite.speakSymbolLetters.get(), c.expected) << (c.stored ? c.stored->dump() : "missing");
  }

  InMemoryPreferences prefs;
  FakeSpeechSynthesizer speech;
  FakeSoundPlayer sounds;
  TradeAnnouncementStore banners;
  TradeVoiceSuite suite{&speech, &sounds, &prefs, &banners};
  suite.speakSymbolLetters.set(false);
  EXPECT_EQ(prefs.object(TradeVoiceSuite::spellSymbolsKey), PlistValue(false));
  suite.isEnabled.set(true);  // an assignment of the same value is stored too
  // The key was absent until the assignment above, so finding true here proves that it was
  // written.
  EXPECT_EQ(prefs.object(TradeVoiceSuite::enabledKey), PlistValue(true));
  suite.announceTradeEntered("AAPL", true, "5m");
  EXPECT_EQ(speech.texts(), std::vector<std::string>{"Long entered. AAPL."});
}

// The alert voice and the trade voice share the application's one speech device, which speaks
// what it is handed one utterance at a time, in order: their sentences take turns.
TEST(SharedSpeechDevice, AlertAndTradeSentencesAreSpokenOneAfterAnother) {
  FakeSpeechSynthesizer device;
  FakeSoundPlayer sounds;
  InMemoryPreferences prefs;
  TradeAnnouncementStore banners;
  TradeVoiceSuite trades{&device, &sounds, &prefs, &banners};
  AlertVoiceSuite alerts{device, sounds};
  trades.speakSymbolLetters.set(false);
  alerts.speakSymbolLetters.set(false);

  alerts.announce(true, "AAPL", "5m", 101);
  trades.announceTradeEntered("MSFT", true, "5m");
  alerts.announce(false, "TSLA", "5m", 102);
  trades.announceTradeClosed("MSFT", true, 20);
  // Counted before the first finish and after each one. Each suite keeps its own queue and has at
  // most one sentence with the device, so two suites make at most two; whichever suite just
  // finished joins behind the other, which gives the alternating order below.
  size_t mostWithTheDevice = device.waiting();
  while (device.finish()) mostWithTheDevice = std::max(mostWithTheDevice, device.waiting());
  EXPECT_LE(mostWithTheDevice, 2u) << "each suite hands over one sentence at a time";
  EXPECT_EQ(device.texts(), (std::vector<std::string>{
                                "Long alert. AAPL. 5 minute. pattern 101.", "Long entered. MSFT.",
                                "Short alert. TSLA. 5 minute. pattern 102.", "Win. MSFT. Plus 20 dollars."}));
  // Delivers the banners of the two trade announcements while their store still exists.
  testMainQueue().runDue();
}

// The sentence the trade voice hands over, rendered by the real espeak-ng device into memory.
TEST(TradeVoiceSpeech, RendersASentenceWithEspeak) {
  // The fake only records the utterance, with its text, pitch and rate, so that exactly what the
  // suite hands over can be synthesized below.
  FakeSpeechSynthesizer capture;
  FakeSoundPlayer sounds;
  InMemoryPreferences prefs;
  TradeAnnouncementStore banners;
  TradeVoiceSuite suite{&capture, &sounds, &prefs, &banners};
  suite.announceTradeClosed("AAPL", false, -250);
  testMainQueue().runDue();
  ASSERT_EQ(capture.utterances().size(), 1u);

  auto speech = synthesizeSpeech(capture.utterances()[0]);
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_GT(speech->sampleRate, 8000);
  // "Loss. A. A. P. L. Minus 250 dollars." at a slightly slow pace: a few seconds of sound.
  EXPECT_GT(speech->seconds(), 1.5);
  // The bounds are wide because the exact length depends on the synthesizer; they catch a cut-off
  // or runaway rendering.
  EXPECT_LT(speech->seconds(), 12.0);
  // The loudest sample tells speech from a buffer of the right length that holds only silence;
  // 16-bit samples reach 32767.
  int16_t peak = 0;
  for (int16_t s : speech->samples) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
  EXPECT_GT(peak, 1000);
}

}  // namespace
}  // namespace brevants
