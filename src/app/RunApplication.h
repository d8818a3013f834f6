#pragma once

class QApplication;
class QGuiApplication;

namespace brevants {

class SingleInstance;

// The application from its window to its end, on the application object of a process that owns
// its data folder (`instance` brings the window forward for a later launch; none in a child that
// owns no folder). Returns the event loop's status once the process may end: a running alert
// session has ended as Stop ends it, and the main queue takes nothing more.
int runApplication(QApplication& app, SingleInstance* instance);

// Quitting (the last window closed, the desktop session ending) first ends a running alert
// session as Stop does, its stream closed and its triage log's end written, then writes back
// what the stores still hold: the preferences' last turn, a save that failed, the activity log's
// pending save, the audit records, the newest alert of the history. The desktop session's request
// to save, which the user may still cancel, writes the stores only. A quit signal (SIGTERM,
// SIGINT, SIGHUP) and a normal exit reach the same flushes without Qt.
// Work handed to a worker pool or queue is stopped first (a transfer in flight abandoned), and the
// end waits for pools and queues to come to rest within the same 3 s it gives the session.
void endInOrderWhenQuitting(QGuiApplication& app);

// For main(), with the status it returns: when that wait ran out, the process ends at once,
// without the exit() that would destroy what a task still running may use.
void endAtOnceUnlessWorkEnded(int status);

}  // namespace brevants
