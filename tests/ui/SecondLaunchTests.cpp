#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  explicit Launch(const fs::path& home) : home_(home) {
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
      // Still running, it owned its home; the socket it leaves may lie outside the home.
      QLocalServer::removeServer(SingleInstance::serverName(dataFolderOf(home_)));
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

  bool endedOnItsOwnWithSuccess() const { return endedOnItsOwnWith(0); }
  bool endedOnItsOwnWith(int status) const {
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == status;
  }
  std::string output() { return process_.readAll().toStdString(); }

 private:
  fs::path home_;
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

// The owner of a data folder in this process, its window behind another that is active.
struct OwnerWithItsWindowBehind {
  explicit OwnerWithItsWindowBehind(const fs::path& dataFolder) : owner(SingleInstance::claim(dataFolder)) {
    if (owner && *owner) (*owner)->setWindow(&window);
    window.show();
    other.show();
    other.activateWindow();
    QApplication::processEvents();
  }
  bool isReady() const { return owner && *owner && QApplication::activeWindow() == &other; }

  std::expected<std::unique_ptr<SingleInstance>, int> owner;
  QWidget window;
  QWidget other;
};

TEST(SecondLaunch, OnTheSameHomeBringsTheRunningWindowForwardAndEndsWithoutWriting) {
  testing::TempHome home;
  ASSERT_TRUE(files::writeAtomically(startUpWriteOf(home.root()), R"({"kept":true})"));
  ASSERT_TRUE(files::writeAtomically(dataFolderOf(home.root()) / "AlertHistory.json", "[]"));
  OwnerWithItsWindowBehind running(dataFolderOf(home.root()));
  QWidget& window = running.window;
  window.setWindowState(Qt::WindowMinimized);
  QApplication::processEvents();
  ASSERT_TRUE(running.isReady());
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
  ASSERT_TRUE(owner && *owner);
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
  ASSERT_TRUE(next && *next);
  QWidget window;
  (*next)->setWindow(&window);
  window.show();
  Launch later(home.root());
  ASSERT_TRUE(later.waitForEnd());
  EXPECT_TRUE(later.endedOnItsOwnWithSuccess());
  EXPECT_NE(later.output().find(handOverLine(home.root())), std::string::npos);
}

// Something other than a file where the lock file belongs (a pipe, which an open for reading
// would wait on) ends the launch at once, saying what to remove; nothing is written.
TEST(SecondLaunch, APipeWhereTheLockFileBelongsEndsTheLaunchWithAReason) {
  testing::TempHome home;
  const fs::path lockFile = dataFolderOf(home.root()) / "instance.lock";
  fs::create_directories(lockFile.parent_path());
  ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
  const auto before = contentsOf(home.root());

  Launch launch(home.root());
  ASSERT_TRUE(launch.waitForEnd()) << "the launch waited on the pipe";

  EXPECT_TRUE(launch.endedOnItsOwnWith(1));
  EXPECT_NE(launch.output().find("Brevants did not start: " + lockFile.string() +
                                 " is not a regular file. Remove it and start Brevants again."),
            std::string::npos);
  EXPECT_TRUE(fs::is_fifo(lockFile));
  EXPECT_EQ(contentsOf(home.root()), before);
}

// How long a peer in this process may take to be served or closed before the test fails.
constexpr int kLongestLocalWaitMs = 20000;

// Runs this thread's events until `done` holds; false when it still does not after a long while.
bool runEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > kLongestLocalWaitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// A later launch's side of the owner's socket, connected and sending nothing.
std::unique_ptr<QLocalSocket> connectSilently(const fs::path& dataFolder) {
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(SingleInstance::serverName(dataFolder));
  return socket->waitForConnected(kLongestLocalWaitMs) ? std::move(socket) : nullptr;
}

// Asks the owner as a later launch does, running this thread's events so the owner can answer.
bool ownerAnswers(const fs::path& dataFolder) {
  QLocalSocket socket;
  socket.connectToServer(SingleInstance::serverName(dataFolder));
  if (!socket.waitForConnected(kLongestLocalWaitMs)) return false;
  socket.write("show\n");
  QByteArray answer;
  runEventsUntil([&] {
    answer += socket.readAll();
    return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
  });
  return answer == "shown\n";
}

// The owner's bound of connections held, filled with ones that never ask.
std::vector<std::unique_ptr<QLocalSocket>> fillWithSilentConnections(const fs::path& dataFolder) {
  std::vector<std::unique_ptr<QLocalSocket>> silent;
  for (int i = 0; i < SingleInstance::kMostPeers; ++i) {
    silent.push_back(connectSilently(dataFolder));
    if (!silent.back()) return {};
  }
  return silent;
}

bool isOpen(const std::unique_ptr<QLocalSocket>& socket) {
  return socket->state() == QLocalSocket::ConnectedState;
}

// Each connection costs the owner a descriptor: no more than a handful are held at once (a
// further one takes the place of the oldest that has not asked), one that never asks is closed
// once the answer wait has passed, and the owner answers all along.
TEST(SecondLaunch, TheOwnerHoldsOnlyAFewConnectionsAndClosesThoseThatNeverAsk) {
  testing::TempHome home;
  const fs::path dataFolder = dataFolderOf(home.root());
  const auto owner = SingleInstance::claim(dataFolder);
  ASSERT_TRUE(owner && *owner);
  auto& clock = testing::testMainQueue();
  const int timersBefore = clock.pendingTimers();

  auto silent = fillWithSilentConnections(dataFolder);
  ASSERT_EQ(silent.size(), size_t(SingleInstance::kMostPeers));
  const auto open = [&] { return std::count_if(silent.begin(), silent.end(), isOpen); };
  // The owner takes connections in order: once this one is settled, so are all before it.
  EXPECT_TRUE(ownerAnswers(dataFolder)) << "a launch that asks was kept out by connections that never ask";
  EXPECT_TRUE(runEventsUntil([&] { return !isOpen(silent.front()); })) << "the oldest is still held";
  QApplication::processEvents();
  EXPECT_EQ(open(), SingleInstance::kMostPeers - 1);

  const double wait = SingleInstance::kAnswerWaitMs / 1000.0;
  clock.advance(wait - 0.1);
  QApplication::processEvents();
  EXPECT_EQ(open(), SingleInstance::kMostPeers - 1) << "closed before the answer wait passed";
  clock.advance(0.2);
  EXPECT_TRUE(runEventsUntil([&] { return open() == 0; })) << open() << " still held";
  // None of the closed peers' waits is left; another test's timer may have come due meanwhile.
  EXPECT_LE(clock.pendingTimers(), timersBefore);

  EXPECT_TRUE(ownerAnswers(dataFolder));
}

// Connections that never ask (a process that keeps connecting and saying nothing) fill the
// owner's bound: a real second launch is still answered and brings the window forward.
TEST(SecondLaunch, ConnectionsThatNeverAskKeepNoRealLaunchFromTheWindow) {
  testing::TempHome home;
  const fs::path dataFolder = dataFolderOf(home.root());
  OwnerWithItsWindowBehind running(dataFolder);
  ASSERT_TRUE(running.isReady());
  const auto silent = fillWithSilentConnections(dataFolder);
  ASSERT_EQ(silent.size(), size_t(SingleInstance::kMostPeers));
  QApplication::processEvents();

  Launch second(home.root());
  ASSERT_TRUE(second.waitForEnd()) << "the second launch kept running";
  QApplication::processEvents();

  EXPECT_TRUE(second.endedOnItsOwnWithSuccess());
  EXPECT_NE(second.output().find(handOverLine(home.root())), std::string::npos) << second.output();
  EXPECT_EQ(QApplication::activeWindow(), &running.window);
  EXPECT_LE(std::count_if(silent.begin(), silent.end(), isOpen), SingleInstance::kMostPeers - 1);
}

// However deep the folders lie, the socket's path fits a local socket's address; in the shared
// temporary folder it lies in a folder of this user's alone.
TEST(SecondLaunch, TheSocketPathFitsWhereverTheFoldersLie) {
  const std::string deep(120, 'd');
  // The runtime folder the other tests use comes back however this one ends.
  struct RuntimeFolderBack {
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ~RuntimeFolderBack() {
      if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
      else
        ::unsetenv("XDG_RUNTIME_DIR");
    }
  } back;
  const struct {
    const char* name;
    std::optional<fs::path> runtime;
    fs::path dataFolder;
    fs::path place;  // the folder expected to hold the socket; empty for the shared one
  } cases[] = {
      {"a runtime folder", fs::path("/run/user/1000"), "/home/u/.local/share/Brevants", "/run/user/1000"},
      {"no runtime folder", std::nullopt, "/home/u/.local/share/Brevants", "/home/u/.local/share/Brevants"},
      {"a deep runtime folder", fs::path("/run") / deep, "/home/u/.local/share/Brevants",
       "/home/u/.local/share/Brevants"},
      {"both deep", fs::path("/run") / deep, fs::path("/home") / deep, {}},
      {"no runtime folder, a deep data folder", std::nullopt, fs::path("/home") / deep, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runtime)
      ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path socket = SingleInstance::serverName(c.dataFolder).toStdString();
    EXPECT_LT(socket.string().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(socket.filename().string().starts_with("brevants-"));
    if (!c.place.empty()) {
      EXPECT_EQ(socket.parent_path(), c.place);
    } else {
      EXPECT_EQ(socket.parent_path(), fs::path("/tmp") / ("brevants-" + std::to_string(::geteuid())));
    }
  }
}

}  // namespace
}  // namespace brevants
