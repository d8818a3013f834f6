#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "platform/Console.h"
#include "platform/MainQueue.h"
#include "platform/XdgFolders.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace fs = std::filesystem;

namespace {

constexpr char kLockFileName[] = "instance.lock";
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// Longer than any request line; a peer that sends more without ending its line is cut off.
constexpr qint64 kLongestRequest = 64;
constexpr int kAnswerWaitMs = SingleInstance::kAnswerWaitMs;

// The longest path a local socket can be bound to or reached at (its address ends in a zero byte).
constexpr size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1;

struct SocketPlace {
  fs::path path;
  // In the shared temporary folder, inside a folder that must be this user's alone.
  bool shared = false;
};

SocketPlace socketPlace(const fs::path& dataFolder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(dataFolder, ec);
  const std::string key = (ec ? dataFolder : canonical).string();
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex().left(24);
  const std::string name = "brevants-" + digest.toStdString() + ".socket";
  // The runtime folder is private to the user; without one the socket lives in the data folder.
  for (const auto& place : {runtimeFolder(), std::optional<fs::path>(dataFolder)}) {
    if (place && (*place / name).string().size() <= kLongestSocketPath) return {*place / name, false};
  }
  // Both are too deep for a socket address: a folder of this user's own in /tmp, as other
  // programs keep their sockets there.
  return {fs::path("/tmp") / ("brevants-" + std::to_string(::geteuid())) / name, true};
}

// Why the folder may not hold the socket: in a folder that others can write to or own, another
// user could stand in for the owner. Empty when it is this user's alone.
std::string whyNotPrivate(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return folder.string() + " is missing";
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return folder.string() + " is not a folder of this user's alone";
  return {};
}

bool askOwnerToShowItsWindow(const SocketPlace& place) {
  if (place.shared && !whyNotPrivate(place.path.parent_path()).empty()) return false;
  const QString serverName = QString::fromStdString(place.path.string());
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(kAnswerWaitMs)) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerWaitMs)) answer += socket.readAll();
  return answer == kShownAnswer;
}

}  // namespace

QString SingleInstance::serverName(const fs::path& dataFolder) {
  return QString::fromStdString(socketPlace(dataFolder).path.string());
}

std::expected<std::unique_ptr<SingleInstance>, int> SingleInstance::claim(const fs::path& dataFolder) {
  const fs::path lockFile = dataFolder / kLockFileName;
  auto lock = ExclusiveFileLock::acquire(lockFile);
  if (!lock && lock.error().heldElsewhere) {
    const bool shown = askOwnerToShowItsWindow(socketPlace(dataFolder));
    consolePrint(productName() + " is already running with " + dataFolder.string() +
                 (shown ? "; its window was brought forward." : "."));
    return std::unexpected(0);
  }
  if (!lock && lock.error().notAFile) {
    // Running without the guard would let a second launch write the same stores; what sits there
    // is the user's to remove, not this program's.
    consolePrint(productName() + " did not start: " + lockFile.string() +
                 " is not a regular file. Remove it and start " + productName() + " again.");
    return std::unexpected(1);
  }
  if (!lock) {
    consolePrint("Could not lock " + lockFile.string() + ": " + lock.error().reason +
                 "; another launch on this data folder will not be stopped.");
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::nullopt));
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(*lock)));
  instance->listen(dataFolder);
  return instance;
}

void SingleInstance::listen(const fs::path& dataFolder) {
  const SocketPlace place = socketPlace(dataFolder);
  const QString name = QString::fromStdString(place.path.string());
  const auto refuse = [&](const std::string& why) {
    consolePrint("Could not listen on " + name.toStdString() + ": " + why +
                 "; a later launch will not bring this window forward.");
  };
  if (place.shared) {
    ::mkdir(place.path.parent_path().c_str(), 0700);
    if (const std::string why = whyNotPrivate(place.path.parent_path()); !why.empty()) return refuse(why);
  }
  // Holding the lock, this process is the folder's only owner: a socket found there was left by
  // an owner that died without removing it.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) admit(peer);
  });
  if (!server_.listen(name)) refuse(server_.errorString().toStdString());
}

// Each peer holds a descriptor of this process: their number is bounded, and so is how long a
// peer that never asks is kept.
void SingleInstance::admit(QLocalSocket* peer) {
  // Neither is reached from the peer's own signals, so a peer can go at once (and its
  // descriptor with it). Connections that never ask must not keep out a launch that does: the
  // oldest of them makes room.
  if (peers_ >= kMostPeers) {
    std::erase_if(silent_, [](const QPointer<QLocalSocket>& held) { return held.isNull(); });
    if (silent_.empty()) {
      delete peer;
      return;
    }
    delete silent_.front().data();
    silent_.pop_front();
  }
  ++peers_;
  silent_.emplace_back(peer);
  connect(peer, &QObject::destroyed, this, [this] { --peers_; });
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
  TimerToken deadline = mainQueue().postAfter(kAnswerWaitMs / 1000.0,
                                              [held = QPointer<QLocalSocket>(peer)] { delete held.data(); });
  connect(peer, &QObject::destroyed, [deadline]() mutable { deadline.cancel(); });
}

void SingleInstance::answer(QLocalSocket* peer) {
  if (!peer->canReadLine()) {
    if (peer->bytesAvailable() > kLongestRequest) peer->disconnectFromServer();
    return;
  }
  // It has asked: it is answered and closed now, and no longer one that only holds a place.
  std::erase_if(silent_, [peer](const QPointer<QLocalSocket>& held) { return held == peer; });
  if (peer->readLine(kLongestRequest) == kShowRequest) {
    bringWindowForward();
    peer->write(kShownAnswer);
    peer->flush();
  }
  peer->disconnectFromServer();
}

void SingleInstance::bringWindowForward() {
  if (!window_) return;
  // A minimised window comes back in the state it had (maximised stays maximised).
  window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace brevants
