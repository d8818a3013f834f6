#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ExclusiveFileLock.h"

namespace brevants {

// One process owns a data folder. The owner holds a lock on a file inside it and listens on a
// local socket named after it; a later launch on the same folder asks the owner to bring its
// window forward and ends before it touches any store. Another data folder (another home) has
// its own lock and socket, so its process runs beside this one.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // This process's claim on the folder, or the status the launch ends with when it may not run:
  // 0 when another process owns the folder (that owner was asked to show its window and the
  // console says the application is already running), 1 when something other than a file sits
  // where the folder's lock file belongs (the console says which path to remove). The caller
  // then ends without creating a store. A folder that cannot be locked at all (no permission) is
  // said on the console and run without the guard, as before.
  static std::expected<std::unique_ptr<SingleInstance>, int> claim(const std::filesystem::path& dataFolder);

  // How long a later launch waits for the owner's answer; an owner whose main thread is busy for
  // longer is still said to run, only its window stays where it is. The owner gives a later
  // launch as long to ask.
  static constexpr int kAnswerWaitMs = 5000;
  // How many later launches may talk to the owner at once; a further one takes the place of the
  // oldest that has not asked yet (or is closed at once when all of them have asked), and each is
  // closed when it has not asked within the answer wait.
  static constexpr int kMostPeers = 16;

  // The window a later launch brings forward.
  void setWindow(QWidget* window) { window_ = window; }

  // Where the owner of a data folder listens for later launches: the user's runtime folder, else
  // the data folder, else a folder of the user's own in /tmp, whichever is the first whose socket
  // path a local socket can take.
  static QString serverName(const std::filesystem::path& dataFolder);

 private:
  explicit SingleInstance(std::optional<ExclusiveFileLock> lock) : lock_(std::move(lock)) {}
  void listen(const std::filesystem::path& dataFolder);
  void admit(QLocalSocket* peer);
  void answer(QLocalSocket* peer);
  void bringWindowForward();

  std::optional<ExclusiveFileLock> lock_;
  // Before the server: the peers it still holds at its end count themselves out into it.
  int peers_ = 0;
  // The peers held that have not asked yet (sent no whole line), oldest first.
  std::deque<QPointer<QLocalSocket>> silent_;
  QLocalServer server_;
  QPointer<QWidget> window_;
};

}  // namespace brevants
