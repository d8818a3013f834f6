#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <map>
#include <string>

#include "app/SingleInstance.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

// A launch that never ends (or never writes) fails the test instead of stalling the program.
constexpr int kLongestLaunchMs = 120000;

fs::path dataFolderOf(const fs::path& home) {
  return home / ".local/share/Brevants";
}

// Every folder and file below a home, with each file's bytes.
std::map<fs::path, std::string> contentsOf(const fs::path& home) {
  std::map<fs::path, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
    out[it->path()] = it->is_regular_file(ec) ? files::read(it->path()).value_or("<unreadable>") : "<folder>";
  return out;
}

// The application program itself, started on a home of its own choosing, on no display.
class Launch {
 public:
  explicit Launch(const fs::path& home) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Nothing the start-up reaches may leave this computer.
    environment.insert("BREVANTS_MARKET_DATA_URL", "http://127.0.0.1:9");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
      environment.remove(name);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(BREVANTS_APPLICATION_PROGRAM, QStringList{});
  }
  ~Launch() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  // Runs this process's event loop (so an owner here can answer) until the program ends.
  bool waitForEnd() {
    if (process_.state() == QProcess::NotRunning) return true;
    QEventLoop loop;
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kLongestLaunchMs, &loop, &QEventLoop::quit);
    loop.exec();
    return process_.state() == QProcess::NotRunning;
  }

  // Runs the event loop until the program has written `file` (it is past its start-up then).
  bool waitForFile(const fs::path& file) {
    QFileSystemWatcher watcher({QString::fromStdString(file.parent_path().string())});
    QEventLoop loop;
    const auto check = [&] {
      if (fs::exists(file)) loop.quit();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kLongestLaunchMs, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, check);
    loop.exec();
    return fs::exists(file) && process_.state() != QProcess::NotRunning;
  }

  void killHard() {
    process_.kill();
    process_.waitForFinished();
  }

  bool endedOnItsOwnWithSuccess() const {
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  std::string output() { return process_.readAll().toStdString(); }

 private:
  QProcess process_;
};

std::string handOverLine(const fs::path& home) {
  return "Brevants is already running with " + dataFolderOf(home).string() +
         "; its window was brought forward.";
}

// A first run on a fresh home writes the watchlist version into the preferences; once it is there
// the program has claimed its home and runs.
fs::path startUpWriteOf(const fs::path& home) {
  return home / ".config/Brevants/preferences.json";
}

TEST(SecondLaunch, OnTheSameHomeBringsTheRunningWindowForwardAndEndsWithoutWriting) {
  testing::TempHome home;
  ASSERT_TRUE(files::writeAtomically(startUpWriteOf(home.root()), R"({"kept":true})"));
  ASSERT_TRUE(files::writeAtomically(dataFolderOf(home.root()) / "AlertHistory.json", "[]"));
  const auto owner = SingleInstance::claim(dataFolderOf(home.root()));
  ASSERT_TRUE(owner);
  QWidget window;
  QWidget other;
  owner->setWindow(&window);
  window.show();
  other.show();
  window.setWindowState(Qt::WindowMinimized);
  other.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &other);
  const auto before = contentsOf(home.root());

  Launch second(home.root());
  ASSERT_TRUE(second.waitForEnd()) << "the second launch kept running";
  QApplication::processEvents();

  EXPECT_TRUE(second.endedOnItsOwnWithSuccess());
  EXPECT_NE(second.output().find(handOverLine(home.root())), std::string::npos);
  EXPECT_EQ(QApplication::activeWindow(), &window);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(contentsOf(home.root()), before);
}

// Each home has its own owner: a launch on another home runs beside this one and owns that home,
// so a further launch there hands over to it.
TEST(SecondLaunch, OnAnotherHomeRunsBesideTheFirstAndOwnsThatHome) {
  testing::TempHome first;
  testing::TempHome another;
  const auto owner = SingleInstance::claim(dataFolderOf(first.root()));
  ASSERT_TRUE(owner);
  fs::create_directories(startUpWriteOf(another.root()).parent_path());
  const auto firstBefore = contentsOf(first.root());

  Launch beside(another.root());
  ASSERT_TRUE(beside.waitForFile(startUpWriteOf(another.root()))) << beside.output();
  Launch third(another.root());
  ASSERT_TRUE(third.waitForEnd());

  EXPECT_TRUE(third.endedOnItsOwnWithSuccess());
  EXPECT_NE(third.output().find(handOverLine(another.root())), std::string::npos);
  EXPECT_EQ(contentsOf(first.root()), firstBefore);
}

// kill -9 leaves the lock file and the socket behind; neither stands in the way of the next owner,
// and a later launch reaches that owner's window.
TEST(SecondLaunch, WhatAKilledOwnerLeftBehindBlocksNoNextStart) {
  testing::TempHome home;
  fs::create_directories(startUpWriteOf(home.root()).parent_path());
  {
    Launch killed(home.root());
    ASSERT_TRUE(killed.waitForFile(startUpWriteOf(home.root()))) << killed.output();
    killed.killHard();
  }
  const std::string socket = SingleInstance::serverName(dataFolderOf(home.root())).toStdString();
  ASSERT_TRUE(fs::exists(socket));
  ASSERT_TRUE(fs::exists(dataFolderOf(home.root()) / "instance.lock"));

  const auto next = SingleInstance::claim(dataFolderOf(home.root()));
  ASSERT_TRUE(next);
  QWidget window;
  next->setWindow(&window);
  window.show();
  Launch later(home.root());
  ASSERT_TRUE(later.waitForEnd());
  EXPECT_TRUE(later.endedOnItsOwnWithSuccess());
  EXPECT_NE(later.output().find(handOverLine(home.root())), std::string::npos);
}

}  // namespace
}  // namespace brevants
