#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Sound.h"
#include "platform/SoundQueue.h"
#include "platform/Speech.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

// Whether this machine can play audio at all: a sound card or a sound server's socket.
bool hasAudioOutput() {
  if (fs::exists("/dev/snd")) return true;
  if (std::getenv("PULSE_SERVER")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime &&
         (fs::exists(fs::path(runtime) / "pulse/native") || fs::exists(fs::path(runtime) / "pipewire-0"));
}

// The real speech device and sound player, in place of the mute ones of the test programs, while
// this lives: only the tests of the devices themselves use them, and only where nothing can play.
class RealDevices {
 public:
  RealDevices() : speech_(installSpeechSynthesizer(nullptr)), sound_(installSoundPlayer(nullptr)) {}
  ~RealDevices() {
    installSpeechSynthesizer(speech_);
    installSoundPlayer(sound_);
  }
  RealDevices(const RealDevices&) = delete;
  RealDevices& operator=(const RealDevices&) = delete;

 private:
  SpeechSynthesizer* speech_;
  SoundPlayer* sound_;
};

TEST(EspeakSpeech, RendersASentenceIntoPlausibleAudio) {
  Utterance utterance{.text = "Long alert. A. A. P. L. 5 minute. pattern 7.", .voice = "en-US", .rate = 0.46};
  auto speech = synthesizeSpeech(utterance);
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_GT(speech->sampleRate, 8000);
  // About a dozen words at a normal pace: a few seconds, not silence and not a minute.
  EXPECT_GT(speech->seconds(), 1.5);
  EXPECT_LT(speech->seconds(), 12.0);
  int16_t peak = 0;
  for (int16_t s : speech->samples) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
  EXPECT_GT(peak, 1000);

  utterance.rate = 0.9;  // a faster rate speaks the same text in less time
  auto faster = synthesizeSpeech(utterance);
  ASSERT_TRUE(faster);
  EXPECT_LT(faster->seconds(), speech->seconds() * 0.8);
}

TEST(EspeakSpeech, AnUnknownVoiceFallsBackToTheDefault) {
  auto speech = synthesizeSpeech({.text = "pattern 101", .voice = "xx-NOPE"});
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_GT(speech->seconds(), 0.3);
}

TEST(EspeakSpeech, WithoutAnAudioDeviceSpeakingIsReportedAsFailed) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  RealDevices real;
  std::vector<SpeechOutcome> outcomes;
  speechSynthesizer().speak({.text = "Short alert."}, [&](SpeechOutcome o) { outcomes.push_back(o); });
  speechSynthesizer().speak({.text = "Long alert."}, [&](SpeechOutcome o) { outcomes.push_back(o); });
  ASSERT_TRUE(testing::testMainQueue().pumpUntil([&] { return outcomes.size() == 2; }, 30));
  EXPECT_EQ(outcomes, (std::vector<SpeechOutcome>{SpeechOutcome::failed, SpeechOutcome::failed}));
  EXPECT_FALSE(speechSynthesizer().isSpeaking());
}

TEST(SoundTable, EveryMacSoundHasAnInstalledFreedesktopSound) {
  const fs::path theme = "/usr/share/sounds/freedesktop/stereo";
  for (const char* name : {"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop",
                           "Purr", "Sosumi", "Submarine", "Tink"}) {
    auto sound = freedesktopSoundForName(name);
    ASSERT_TRUE(sound) << name;
    if (fs::exists(theme)) {
      EXPECT_TRUE(fs::exists(theme / (*sound + ".oga"))) << name << " → " << *sound;
    }
  }
  EXPECT_EQ(freedesktopSoundForName("Glass"), "message-new-instant");
  EXPECT_EQ(freedesktopSoundForName("Funk"), "dialog-warning");
  EXPECT_FALSE(freedesktopSoundForName("glass"));
  EXPECT_FALSE(freedesktopSoundForName("NoSuchSound"));
  EXPECT_EQ(freedesktopSoundForId(1054), "message");
  EXPECT_EQ(freedesktopSoundForId(1053), "bell");
  EXPECT_EQ(freedesktopSoundForId(12345), "bell");
}

// What the installed player reports, asked on the sound queue as the application asks it.
bool playedOnTheSoundQueue(const std::function<bool(SoundPlayer&)>& sound) {
  bool played = false;
  SoundQueue::shared().play(soundPlayer(), [&](SoundPlayer& player) { played = sound(player); });
  SoundQueue::shared().waitUntilPlayed();
  return played;
}

TEST(CanberraSound, WithoutASoundServerNothingCountsAsPlayed) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  RealDevices real;
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playNamed("Glass"); }));
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playSystemSound(1054); }));
  EXPECT_FALSE(playedOnTheSoundQueue(
      [](SoundPlayer& p) { return p.playFile("/usr/share/sounds/freedesktop/stereo/bell.oga"); }));
  SoundQueue::shared().play(soundPlayer(), [](SoundPlayer& p) { p.stopAll(); });
  SoundQueue::shared().waitUntilPlayed();
}

// Without a sound server every try of the device makes the audio library print a screenful of
// errors: a storm of sounds must not try it once per sound.
TEST(CanberraSound, AStormWithoutASoundServerTriesTheDeviceOnlyOnceOrTwice) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  RealDevices real;
  testing::TempHome home;
  const fs::path log = home.root() / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  int played = 0;
  for (int i = 0; i < 100; ++i)
    played +=
        playedOnTheSoundQueue([](SoundPlayer& p) { return p.playNamed("Glass") || p.playSystemSound(1054); });
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(played, 0);
  std::ifstream in(log);
  int libraryLines = 0;
  for (std::string line; std::getline(in, line);) libraryLines += line.starts_with("ALSA lib");
  // Two failed tries (a named sound and its stand-in) close the device for a while; each try
  // prints a few lines.
  EXPECT_LE(libraryLines, 2 * 12);
}

TEST(CanberraSound, UnknownNamesAndMissingFilesAreNotPlayed) {
  RealDevices real;
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playNamed("NoSuchSound"); }));
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playFile("/nonexistent/sound.oga"); }));
}

}  // namespace
}  // namespace brevants
