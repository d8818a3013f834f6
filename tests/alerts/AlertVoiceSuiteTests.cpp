/*
 * Checks how an alert becomes a side sound and a spoken sentence, first through the static text
 * builders and then through a suite wired to a fake player and a fake synthesizer. Sounds go out
 * without waiting for speech, while sentences queue up and only one is with the device at a time.
 * The fake synthesizer holds its utterance until a test calls finish, so each finish is one step
 * of the queue, and its outcome decides whether the next sentence follows.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "AlertTestSupport.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/Brevant.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::FakeSoundPlayer;
using testing::FakeSpeechSynthesizer;

// The fakes are declared before the suite that uses them, so they are constructed first and
// destroyed last.
class AlertVoiceSuiteTest : public ::testing::Test {
 protected:
  FakeSpeechSynthesizer speech;
  FakeSoundPlayer sounds;
  AlertVoiceSuite suite{speech, sounds};
};

// Spelling puts a full stop and a space after every character, including a dot in the symbol
// itself, which is why BRK.B yields two dots in a row. Without spelling the symbol is kept as
// given, lower case included.
TEST(AlertVoiceSentence, BuildsTheSpokenSentence) {
  struct Case {
    bool isLong;
    const char* symbol;
    const char* granularity;
    int pattern;
    bool spell;
    const char* expected;
  } cases[] = {
      {false, "XYZ", "15m", 101, true, "Short alert. X. Y. Z. 15 minute. pattern 101."},
      {true, "AAPL", "5m", 7, false, "Long alert. AAPL. 5 minute. pattern 7."},
      {true, "aapl", "1h", 7, false, "Long alert. aapl. one hour. pattern 7."},
      {true, "BRK.B", "1m", 5, true, "Long alert. B. R. K. .. B. one minute. pattern 5."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AlertVoiceSuite::sentence(c.isLong, c.symbol, c.granularity, c.pattern, c.spell), c.expected)
        << c.symbol;
}

// From 60 minutes on, the words use whole hours and drop the rest: 90 minutes is one hour and 270
// is 4 hours. Text that cannot be read falls back to 5 minutes, but 0m is readable and stays at 0.
TEST(AlertVoiceSentence, TimeframeWords) {
  std::pair<const char*, const char*> cases[] = {
      {"1m", "one minute"}, {"3m", "3 minute"},     {"59m", "59 minute"}, {"1h", "one hour"},
      {"90m", "one hour"},  {"2h", "2 hour"},       {"240m", "4 hour"},   {"270m", "4 hour"},
      {"", "5 minute"},     {"weekly", "5 minute"}, {"0m", "0 minute"},
  };
  for (auto [granularity, words] : cases)
    EXPECT_EQ(AlertVoiceSuite::timeframeWords(granularity), words) << granularity;
}

TEST_F(AlertVoiceSuiteTest, AnAlertIsSoundedAndSpoken) {
  // The id and the dates keep their defaults. The sentence is spoken all the same, because nothing
  // is ahead of it and only waiting sentences are checked for staleness.
  suite.announce(Brevant{
      .symbol = "XYZ", .granularity = "15m", .side = Brevant::Side::short_, .pattern = Pattern::hammer});
  EXPECT_EQ(sounds.played(), std::vector<std::string>{"named:Funk"});
  EXPECT_EQ(speech.texts(), std::vector<std::string>{"Short alert. X. Y. Z. 15 minute. pattern 101."});
}

TEST_F(AlertVoiceSuiteTest, VoiceOffPlaysOnlyTheSideSound) {
  suite.isEnabled.set(false);
  suite.announce(true, "AAPL", "5m", 7);
  suite.announce(false, "MSFT", "5m", 7);
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"named:Glass", "named:Funk"}));
  EXPECT_TRUE(speech.utterances().empty());
  // With the voice off the sentences are dropped, not queued, so no backlog is left to be spoken
  // later.
  EXPECT_EQ(suite.waitingCount(), 0u);
}

TEST_F(AlertVoiceSuiteTest, SentencesAreSpokenOneAfterAnotherInArrivalOrder) {
  suite.announce(true, "AA", "5m", 7);
  suite.announce(false, "BB", "5m", 8);
  suite.announce(true, "CC", "5m", 9);
  // Announced in one turn: one sound per side.
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"named:Glass", "named:Funk"}));
  ASSERT_EQ(speech.texts().size(), 1u);  // only the first is with the device
  EXPECT_EQ(suite.waitingCount(), 2u);

  // The first two calls each end one sentence and hand over the next; the third ends the last one
  // and leaves the suite idle.
  speech.finish();
  speech.finish();
  speech.finish();
  EXPECT_EQ(speech.texts(), (std::vector<std::string>{"Long alert. A. A. 5 minute. pattern 7.",
                                                      "Short alert. B. B. 5 minute. pattern 8.",
                                                      "Long alert. C. C. 5 minute. pattern 9."}));
  EXPECT_FALSE(suite.isSpeaking());
}

TEST_F(AlertVoiceSuiteTest, SentencesOfExpiredOrDismissedAlertsAreSkippedWhenTheirTurnComes) {
  std::vector<std::string> skipped;
  suite.onStaleSkipped = [&](const std::string& id) { skipped.push_back(id); };
  std::set<std::string> dismissed;
  // Makes the check that the suite runs when a sentence's turn comes. It copies the id, so it does
  // not depend on the alert, but refers to the dismissed set, so a dismissal made after the
  // announcement still counts.
  const auto stillActive = [&](const Brevant& a) { return [&, id = a.id] { return !dismissed.count(id); }; };
  const Date t = now();
  // 1m alerts expire a minute after they were made, 15m ones after a quarter of an hour.
  const Brevant speaking = testing::makeAlert("AA", "1m", Pattern::hammer, Brevant::Side::long_, t, t);
  const Brevant expires = testing::makeAlert("BB", "1m", Pattern::hammer, Brevant::Side::long_, t, t);
  const Brevant dismissedByUser =
      testing::makeAlert("CC", "15m", Pattern::hammer, Brevant::Side::short_, t, t);
  const Brevant fresh = testing::makeAlert("DD", "15m", Pattern::hammer, Brevant::Side::long_, t, t);
  for (const auto* a : {&speaking, &expires, &dismissedByUser, &fresh}) suite.announce(*a, stillActive(*a));
  // Only speech waits and goes stale; the side sounds (one per side in this turn) are never held back.
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"named:Glass", "named:Funk"}));
  ASSERT_EQ(speech.texts().size(), 1u);

  // The clock lands exactly on the dismissal time of the 1m alerts, which already counts as
  // expired; the 15m ones have 840 seconds left.
  testing::testMainQueue().advance(60);  // the 1m alerts are over
  dismissed.insert(dismissedByUser.id);
  // One finish passes over both stale sentences and starts the fresh one. If the suite stopped at
  // a skipped sentence, nothing would be with the device to finish and the queue would stall.
  speech.finish();
  EXPECT_EQ(speech.texts().back(), "Long alert. D. D. 15 minute. pattern 101.");
  EXPECT_EQ(skipped, (std::vector<std::string>{expires.id, dismissedByUser.id}));
  EXPECT_EQ(suite.staleSkipped(), 2);
  speech.finish();
  EXPECT_FALSE(suite.isSpeaking());
  EXPECT_EQ(speech.texts().size(), 2u);

  // Nothing waiting: a sentence whose turn comes at once is spoken; only waiting ones go stale.
  suite.announce(expires, stillActive(expires));
  EXPECT_EQ(speech.texts().size(), 3u);
  EXPECT_EQ(suite.staleSkipped(), 2);
}

TEST_F(AlertVoiceSuiteTest, UtteranceSettingsFollowTheSide) {
  suite.announce(false, "AA", "5m", 7);
  // Ends the short sentence so that the long one reaches the device; otherwise it would still be
  // waiting and only one utterance would be recorded.
  speech.finish();
  suite.announce(true, "AA", "5m", 7);
  auto utterances = speech.utterances();
  ASSERT_EQ(utterances.size(), 2u);
  EXPECT_DOUBLE_EQ(utterances[0].pitch, 0.85);
  EXPECT_DOUBLE_EQ(utterances[1].pitch, 1.08);
  for (const auto& u : utterances) {
    EXPECT_EQ(u.voice, "en-US");
    EXPECT_DOUBLE_EQ(u.rate, 0.5 * 0.92);
    EXPECT_DOUBLE_EQ(u.volume, 1.0);
  }
}

// A cancel ends the current sentence without starting the next, unlike a normal end or a failure.
// The waiting ones are kept, and the next announcement restarts the queue from its oldest entry
// while the new sentence joins the end: B, C, then D.
TEST_F(AlertVoiceSuiteTest, AfterACancelWaitingSentencesWaitForTheNextAlert) {
  suite.announce(true, "AA", "5m", 1);
  suite.announce(true, "BB", "5m", 2);
  suite.announce(true, "CC", "5m", 3);
  speech.finish(SpeechOutcome::cancelled);
  EXPECT_FALSE(suite.isSpeaking());
  EXPECT_EQ(speech.texts().size(), 1u);
  EXPECT_EQ(suite.waitingCount(), 2u);

  suite.announce(true, "DD", "5m", 4);
  ASSERT_EQ(speech.texts().size(), 2u);
  EXPECT_EQ(speech.texts()[1], "Long alert. B. B. 5 minute. pattern 2.");  // the oldest waiting first
  speech.finish();
  speech.finish();
  speech.finish();
  EXPECT_EQ(speech.texts().back(), "Long alert. D. D. 5 minute. pattern 4.");
}

TEST_F(AlertVoiceSuiteTest, AFailedUtteranceDoesNotHoldUpTheQueue) {
  // No audio device: every sentence fails, and the queue still drains instead of piling up.
  suite.announce(true, "AA", "5m", 1);
  suite.announce(true, "BB", "5m", 2);
  // A failure moves the queue on just as a normal end does, so the second sentence is tried at
  // once.
  speech.finish(SpeechOutcome::failed);
  EXPECT_EQ(speech.texts().size(), 2u);
  speech.finish(SpeechOutcome::failed);
  EXPECT_FALSE(suite.isSpeaking());
  EXPECT_EQ(suite.waitingCount(), 0u);
}

// Each side has its own numbered fallback, 1054 for long and 1053 for short, so the sides can
// still be told apart by ear.
TEST_F(AlertVoiceSuiteTest, AMissingNamedSoundFallsBackToTheSystemSound) {
  sounds.setMissing("Glass");
  sounds.setMissing("Funk");
  suite.isEnabled.set(false);
  suite.announce(true, "AA", "5m", 1);
  suite.announce(false, "AA", "5m", 1);
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"system:1054", "system:1053"}));
}

TEST_F(AlertVoiceSuiteTest, SoundsAskedForFromAnyThreadPlayOnTheSoundQueue) {
  // Joining before the second request fixes the order of the two sounds. They are for different
  // sides because repeated sounds for one side in the same turn are merged.
  std::thread([&] { suite.queueSideSound(true); }).join();
  suite.queueSideSound(false);
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"named:Glass", "named:Funk"}));
  const auto threads = sounds.threads();
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[0], threads[1]) << "one serial queue plays them all";
}

// The shared suite may first be made while a test has its own devices installed; it must not keep
// them once they are gone.
TEST(AlertVoiceSuiteDevices, ASuiteWithoutDevicesOfItsOwnUsesThoseInstalledAtEachUse) {
  // A plain pointer lets the suite outlive the inner block, whose fake devices are gone by its
  // end. A suite that had kept them would now use destroyed objects; this one must find the second
  // pair.
  AlertVoiceSuite* suite = nullptr;
  {
    testing::ScopedFakeSound firstSound;
    testing::ScopedFakeSpeech firstSpeech;
    suite = new AlertVoiceSuite();
  }
  testing::ScopedFakeSound sound;
  testing::ScopedFakeSpeech speech;
  suite->announce(true, "AA", "5m", 1);
  testing::testMainQueue().runDue();
  EXPECT_EQ(sound.fake().played(), std::vector<std::string>{"named:Glass"});
  EXPECT_EQ(speech.fake().texts(), std::vector<std::string>{"Long alert. A. A. 5 minute. pattern 1."});
  // Ends the utterance while the suite still exists, since the end of a sentence is reported back
  // to it.
  speech.fake().finish();
  delete suite;
}

}  // namespace
}  // namespace brevants
