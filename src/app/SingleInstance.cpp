#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <string>

#include "platform/Console.h"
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
// How long a later launch waits for the owner's answer; an owner whose main thread is busy for
// longer is still said to run, only its window stays where it is.
constexpr int kAnswerWaitMs = 5000;

bool askOwnerToShowItsWindow(const QString& serverName) {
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
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(dataFolder, ec);
  const std::string key = (ec ? dataFolder : canonical).string();
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex().left(24);
  // The runtime folder is private to the user; without one the socket lives in the data folder.
  const fs::path place = runtimeFolder().value_or(dataFolder);
  return QString::fromStdString((place / ("brevants-" + digest.toStdString() + ".socket")).string());
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& dataFolder) {
  auto lock = ExclusiveFileLock::acquire(dataFolder / kLockFileName);
  if (!lock && lock.error().heldElsewhere) {
    const bool shown = askOwnerToShowItsWindow(serverName(dataFolder));
    consolePrint(productName() + " is already running with " + dataFolder.string() +
                 (shown ? "; its window was brought forward." : "."));
    return nullptr;
  }
  if (!lock) {
    consolePrint("Could not lock " + (dataFolder / kLockFileName).string() + ": " + lock.error().reason +
                 "; another launch on this data folder will not be stopped.");
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::nullopt));
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(*lock)));
  instance->listen(dataFolder);
  return instance;
}

void SingleInstance::listen(const fs::path& dataFolder) {
  const QString name = serverName(dataFolder);
  // Holding the lock, this process is the folder's only owner: a socket found there was left by
  // an owner that died without removing it.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] { answer(peer); });
    }
  });
  if (!server_.listen(name))
    consolePrint("Could not listen on " + name.toStdString() + ": " + server_.errorString().toStdString() +
                 "; a later launch will not bring this window forward.");
}

void SingleInstance::answer(QLocalSocket* peer) {
  if (!peer->canReadLine()) {
    if (peer->bytesAvailable() > kLongestRequest) peer->disconnectFromServer();
    return;
  }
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
