#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Resources.h"
#include "platform/Sound.h"
#include "platform/SoundDeviceBackoff.h"
#include "platform/SoundQueue.h"
#include "platform/Speech.h"
#include "support/SelfRerun.h"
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

// The process's error output goes to a file while this lives.
class ErrorOutput {
 public:
  explicit ErrorOutput(fs::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~ErrorOutput() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  ErrorOutput(const ErrorOutput&) = delete;
  ErrorOutput& operator=(const ErrorOutput&) = delete;

  // Of what was written so far.
  int linesStartingWith(std::string_view prefix) const {
    std::fflush(stderr);
    std::ifstream in(file_);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.starts_with(prefix);
    return count;
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

// Runs `test`, a disabled test of this program, in a process of its own whose output is kept in
// `home`, with `environment` ("NAME=value") in place of the inherited entries of those names.
void expectToPassInAProcessOfItsOwn(const testing::TempHome& home, const std::string& test,
                                    std::vector<std::string> environment = {}) {
  environment.push_back(testing::abortOnSanitizerReport());
  testing::SelfRerun rerun(test, std::move(environment));
  const fs::path output = home.root() / "output.txt";
  const int status = rerun.run(output, home.root() / "errors.txt");
  std::ifstream in(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << testing::describeWaitStatus(status) << "\n"
      << std::string(std::istreambuf_iterator<char>(in), {});
}

// An environment variable set while this lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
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
  // A stand-in is another sound: the same one would be missing just as the sound it stands in for.
  EXPECT_NE(freedesktopSoundForId(1057), freedesktopSoundForName("Glass"));
  if (fs::exists(theme)) {
    EXPECT_TRUE(fs::exists(theme / (freedesktopSoundForId(1057) + ".oga")));
  }
}

// Where a desktop sound theme may keep a sound: any theme, output profile and language, in the
// user's data folder and the system's ones, under the event's name or a shorter one it falls back to.
TEST(SoundTable, AnEventSoundIsFoundInAnyThemeOrUnderTheShorterNamesItFallsBackTo) {
  testing::TempHome home;
  const fs::path system = home.root() / "system";
  ScopedEnvironment dataDirs("XDG_DATA_DIRS", "relative/ignored:" + system.string());
  for (const fs::path& file : {system / "sounds/ocean/5.1/de/brevants-probe.ogg",
                               system / "sounds/ocean/stereo/brevants-chime-soft.oga",
                               home.dataHome() / "sounds/mine/stereo/brevants-own.wav",
                               system / "sounds/ocean/stereo/brevants-text.txt"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF";
  }
  const std::pair<const char*, bool> cases[] = {
      {"brevants-probe", true},      {"brevants-probe-loud-long", true},  // falls back to "brevants-probe"
      {"brevants-chime-soft", true}, {"brevants-chime", false},  // a shorter name never finds a longer one
      {"brevants-own", true},        {"brevants-text", false},   // not a sound file
      {"brevants-absent", false},
  };
  for (const auto& [event, found] : cases) EXPECT_EQ(soundThemesHave(event), found) << event;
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
  ErrorOutput errors(home.root() / "stderr.txt");
  int played = 0;
  for (int i = 0; i < 100; ++i)
    played +=
        playedOnTheSoundQueue([](SoundPlayer& p) { return p.playNamed("Glass") || p.playSystemSound(1054); });
  EXPECT_EQ(played, 0);
  // Two failed tries (a named sound and its stand-in) close the device for a while; each try
  // prints a few lines.
  EXPECT_LE(errors.linesStartingWith("ALSA lib"), 2 * 12);
}

// A sound the desktop's sound theme lacks is looked up and not found before the device is opened:
// it says nothing about the device, so the sounds after it still get their try and no line blames
// the device. It used to close the device for every sound, the shipped alert file's included. The
// sounds play in a process of their own, with no sound theme: the sound library keeps the sounds
// it has found for the whole process.
TEST(CanberraSound, ASoundMissingFromTheThemeLeavesTheDeviceToTheOtherSounds) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  testing::TempHome home;
  const fs::path noThemes = home.root() / "share";
  fs::create_directories(noThemes);
  expectToPassInAProcessOfItsOwn(home, "CanberraSound.DISABLED_ASoundMissingFromTheThemeInAProcessOfItsOwn",
                                 {"XDG_DATA_DIRS=" + noThemes.string()});
}

TEST(CanberraSound, DISABLED_ASoundMissingFromTheThemeInAProcessOfItsOwn) {
  RealDevices real;
  testing::ConsoleCapture console;
  ErrorOutput errors(fs::path(std::getenv("HOME")) / "stderr.txt");
  for (int i = 0; i < 10; ++i)
    EXPECT_FALSE(playedOnTheSoundQueue(
        [](SoundPlayer& p) { return p.playNamed("Glass") || p.playSystemSound(1057); }));
  EXPECT_EQ(errors.linesStartingWith("ALSA lib"), 0) << "the device was opened for a sound there is not";
  EXPECT_EQ(console.lines(), std::vector<std::string>{});

  const auto shipped = applicationResource("alert.wav");
  ASSERT_TRUE(shipped);
  EXPECT_FALSE(playedOnTheSoundQueue([&](SoundPlayer& p) { return p.playFile(shipped->string()); }));
  EXPECT_GT(errors.linesStartingWith("ALSA lib"), 0) << "the shipped sound was not tried";
  EXPECT_EQ(
      console.lines(),
      std::vector<std::string>{"⚠️ Sounds could not be played (File or data not found); the sound device "
                               "is tried again from time to time"});
}

// Without an audio device espeak-ng opens it anew for each sentence, and it and the audio library
// print a screenful each time: a storm of alerts wrote hundreds of megabytes. The device is tried
// once, then left alone for a while; the sentences meanwhile still end, in order, as not spoken.
// The storm runs in a process of its own, so that its failures are the first the speech has had.
TEST(EspeakSpeech, AStormWithoutAnAudioDeviceTriesTheDeviceOncePerRest) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  testing::TempHome home;
  expectToPassInAProcessOfItsOwn(home, "EspeakSpeech.DISABLED_AStormWithoutAnAudioDeviceInAProcessOfItsOwn");
}

TEST(EspeakSpeech, DISABLED_AStormWithoutAnAudioDeviceInAProcessOfItsOwn) {
  if (hasAudioOutput()) GTEST_SKIP() << "this machine has audio output";
  RealDevices real;
  testing::TempHome home;
  auto& clock = testing::testMainQueue();
  clock.advance(SoundDeviceBackoff::kLongestWaitSeconds);  // past any rest an earlier test began
  ErrorOutput errors(home.root() / "stderr.txt");
  testing::ConsoleCapture console;
  std::vector<int> ended;
  const auto storm = [&](int sentences) {
    ended.clear();
    for (int i = 0; i < sentences; ++i)
      speechSynthesizer().speak({.text = "Short alert. X. Y. Z. 15 minute. pattern 101."},
                                [&ended, i](SpeechOutcome outcome) {
                                  EXPECT_EQ(outcome, SpeechOutcome::failed);
                                  ended.push_back(i);
                                });
    ASSERT_TRUE(clock.pumpUntil([&] { return int(ended.size()) == sentences; }, 30));
    for (int i = 0; i < sentences; ++i) EXPECT_EQ(ended[i], i);
    EXPECT_FALSE(speechSynthesizer().isSpeaking());
  };
  // espeak-ng says "error: …" once for each time it fails to open the device.
  storm(50);
  EXPECT_EQ(errors.linesStartingWith("error:"), 1);
  clock.advance(10);
  storm(10);
  EXPECT_EQ(errors.linesStartingWith("error:"), 1) << "tried during its rest";
  clock.advance(SoundDeviceBackoff::kLongestWaitSeconds);
  storm(10);
  EXPECT_EQ(errors.linesStartingWith("error:"), 2) << "not tried again after its rest";
  // Told once, when the run of failures began, and not again for the tries after a rest.
  int told = 0;
  for (const auto& line : console.lines()) told += line.starts_with("⚠️ Speech could not be played");
  EXPECT_EQ(told, 1);
}

TEST(CanberraSound, UnknownNamesAndMissingFilesAreNotPlayed) {
  RealDevices real;
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playNamed("NoSuchSound"); }));
  EXPECT_FALSE(playedOnTheSoundQueue([](SoundPlayer& p) { return p.playFile("/nonexistent/sound.oga"); }));
}

}  // namespace
}  // namespace brevants
