#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QWidget>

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
  // This process's claim on the folder, or none when another process owns it: the owner was
  // asked to show its window and the console says the application is already running. The
  // caller then ends without creating a store. A folder that cannot be locked at all (no
  // permission) is said on the console and run without the guard, as before.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& dataFolder);

  // The window a later launch brings forward.
  void setWindow(QWidget* window) { window_ = window; }

  // Where the owner of a data folder listens for later launches.
  static QString serverName(const std::filesystem::path& dataFolder);

 private:
  explicit SingleInstance(std::optional<ExclusiveFileLock> lock) : lock_(std::move(lock)) {}
  void listen(const std::filesystem::path& dataFolder);
  void answer(QLocalSocket* peer);
  void bringWindowForward();

  std::optional<ExclusiveFileLock> lock_;
  QLocalServer server_;
  QPointer<QWidget> window_;
};

}  // namespace brevants
