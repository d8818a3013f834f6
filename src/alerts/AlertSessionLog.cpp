/*
 * Turns calls from other parts of the program into lines of one text file per session. The
 * counters, the file descriptor and the owed end are touched only by jobs on one serial queue, so
 * they need no lock, and lines appear in the order their jobs were queued. A start job resets the
 * counters and opens a fresh file, later jobs count and append, and the end job writes a triage
 * from those counters and closes the file. Lines written while no file is open reach the console
 * only.
 */
#include "alerts/AlertSessionLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <numeric>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/QuitFlush.h"
#include "platform/QuitGate.h"
#include "platform/SerialQueue.h"
#include "signals/Granularity.h"
#include "storage/AppFolder.h"
#include "storage/SymbolListStore.h"

namespace brevants::AlertSessionLog {

namespace {

// The texts of the thin markers and the THIN line spell out 42 themselves, so a new value here has
// to be carried over to them.
constexpr int64_t kAlertGate = 42;
// The heartbeat line prints "+5m" as fixed text, which has to agree with this value.
constexpr double kHeartbeatSeconds = 300;

using Counts = std::map<std::string, int64_t>;

struct State {
  // Where the entry points hand their jobs to the queue: once a quit signal's flush has run what
  // was handed, nothing more is taken, so no line is taken and then lost.
  QuitGate gate;
  SerialQueue queue{"com.brevants.sessionlog"};
  // -1 stands for no open file: appendLine then stops after the console and closeFile does
  // nothing.
  int fd = -1;
  std::string path;
  std::optional<Date> sessionStartedAt;
  // Set together with the session start, so the first heartbeat comes 300 seconds into the session
  // at the earliest.
  std::optional<Date> lastHeartbeatAt;
  Counts liveBarCounts;
  Counts updatedBarCounts;
  Counts warmupBarCounts;
  Counts alertCountsByKey;
  int64_t alertsFired = 0;
  int64_t staleSpeechSkipped = 0;
  // The end a stopped session still owes, with the depths at its stop.
  std::optional<std::map<std::string, int64_t>> pendingEnd;
};

void writeEndTriage(State& s, const std::map<std::string, int64_t>& seriesDepths);

State& state() {
  static State* s = [] {
    auto* made = new State;  // immortal: the queue may still run while the process exits
    // Lines are written as their jobs run: a quit lets the queue write what it was handed first.
    // When the process ends, the end a stopped session still owes is written behind them: its own
    // turn will never come. Only then: a flush while the process goes on leaves it to its turn.
    addQuitFlush([made] {
      // With the gate closed the process is ending, and the job below may write the owed end. The
      // answer is read once and captured, so that job works with one fixed decision.
      made->gate.closeIfEnding();
      const bool last = made->gate.isClosed();
      made->queue.sync([made, last] {
        State& s = *made;
        // Once sessionEnded's job has run, pendingEnd is empty, so the triage is not written a
        // second time.
        if (!last || !s.pendingEnd) return;
        // The depths move into a local first because writeEndTriage resets pendingEnd before it
        // reads its argument; a reference into pendingEnd would be dead by then.
        const auto depths = std::move(*s.pendingEnd);
        writeEndTriage(s, depths);
      });
    });
    return made;
  }();
  return *s;
}

// Hands back the gate's answer: false means the job was refused and will not run.
bool enqueue(std::function<void(State&)> job) {
  State& s = state();
  return s.gate.pass([&] { s.queue.async([job = std::move(job)] { job(state()); }); });
}

// The initial value's type is the type of the running total: a plain 0 would add everything up in
// an int.
int64_t sum(const Counts& counts) {
  return std::accumulate(counts.begin(), counts.end(), int64_t{0},
                         [](int64_t a, const auto& kv) { return a + kv.second; });
}

// Uses find because operator[] would need a mutable table and would add a zero row for each symbol
// merely asked about.
int64_t countOf(const Counts& counts, const std::string& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

// Largest first; equal counts keep the table's own order.
std::vector<std::pair<std::string, int64_t>> sortedByCount(
    std::vector<std::pair<std::string, int64_t>> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return rows;
}

// A std::map iterates in key order, so ties in sortedByCount come out alphabetically: A 5, B 9, C
// 5 become B 9, A 5, C 5.
std::vector<std::pair<std::string, int64_t>> rowsOf(const Counts& counts) {
  return {counts.begin(), counts.end()};
}

void appendLine(State& s, const std::string& text) {
  const std::string time = TimeZone::local().format(now(), "HH:mm:ss");
  consolePrint("[Brevants] " + text);
  if (s.fd < 0) return;
  const std::string line = "[" + time + "] " + text + "\n";
  size_t done = 0;
  // write may take fewer bytes than offered. If 20 bytes of a 50-byte line go out, the next pass
  // offers the remaining 30 from offset 20.
  while (done < line.size()) {
    const ssize_t n = ::write(s.fd, line.data() + done, line.size() - done);
    // A signal interrupted the call before a byte was written, so the same bytes are offered
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is lost; later lines are still attempted
    done += size_t(n);
  }
}

void closeFile(State& s) {
  if (s.fd < 0) return;
  ::fsync(s.fd);
  ::close(s.fd);
  // The system may give the same descriptor number to the next file opened, so keeping it would
  // send later lines into an unrelated file.
  s.fd = -1;
  s.path.clear();
}

int64_t coarsestMinutes(const std::vector<std::string>& granularities) {
  // Without any granularity the header is worked out as for one-hour candles.
  if (granularities.empty()) return 60;
  int64_t m = 0;
  for (const auto& g : granularities) m = std::max(m, granularityMinutes(g));
  return m;
}

// Two sessions started within one second would share a name; the later one takes the next free
// suffix instead of emptying the earlier log.
int openFreshLog(const std::filesystem::path& folder, const std::string& stamp, std::string& pathOut) {
  // The first name has no suffix, the next ones run from -2 to -999. If all 999 are taken, the
  // session goes on without a file.
  for (int i = 1; i < 1000; ++i) {
    const std::string name =
        i == 1 ? fmt::format("session_{}.log", stamp) : fmt::format("session_{}-{}.log", stamp, i);
    const auto path = folder / name;
    pathOut = path.string();
    // O_CREAT with O_EXCL makes the existence check and the creation one step, so a file that is
    // already there is refused with EEXIST and never truncated or shared. O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    // Any other error, such as a missing folder or no permission, would meet the next suffix as
    // well, so the search ends.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void writeStartHeader(State& s, const std::vector<std::string>& symbols,
                      const std::vector<std::string>& granularities) {
  // An earlier file that is still open is closed as it stands, and an end still owed is dropped
  // with it: the counters it would report are cleared next.
  closeFile(s);
  s.pendingEnd.reset();
  s.liveBarCounts.clear();
  s.updatedBarCounts.clear();
  s.warmupBarCounts.clear();
  s.alertsFired = 0;
  s.staleSpeechSkipped = 0;
  s.alertCountsByKey.clear();
  s.lastHeartbeatAt = s.sessionStartedAt = now();

  const auto folder = appSupportURL("SessionLogs");
  files::createDirectories(folder);
  std::string path;
  s.fd = openFreshLog(folder, TimeZone::local().format(now(), "yyyyMMdd_HHmmss"), path);
  // openFreshLog fills path even when it fails, so the state takes it over only along with an open
  // file.
  if (s.fd >= 0) s.path = path;

  const int64_t c = coarsestMinutes(granularities);
  // The larger of two depths wins. For a coarsest granularity of 5 minutes that is 810 (630
  // against 5 × 42 + 600), for 60 minutes it is 7560 (against 3120). The value is only printed
  // here.
  const int64_t keep = std::max(c * 126, c * 42 + 600);
  appendLine(s, "=== Brevants session start ===");
  appendLine(s, fmt::format("watchlist ({}): {}", symbols.size(), fmt::join(symbols, ", ")));
  appendLine(s, fmt::format("source: {}", defaultWatchlistDescription()));
  appendLine(s, fmt::format("granularities: {}", fmt::join(granularities, ", ")));
  appendLine(s, fmt::format("alert gate: {}+ candles at each TF · keep up to {} × 1m (coarsest {}m)",
                            kAlertGate, keep, c));
  appendLine(s, fmt::format("log file: {}", path));
}

void writeWarmupReport(State& s, const std::vector<std::pair<std::string, int64_t>>& bars,
                       const std::optional<std::string>& error) {
  // Returns before the counts are touched. After a fresh start they are empty, so the end triage
  // then shows warmup=0 for each symbol.
  if (error) {
    appendLine(s, "WARMUP FAILED: " + *error);
    return;
  }
  const auto sorted = sortedByCount(bars);
  // Should a symbol be listed twice, its largest count stays: the map keeps the first row it gets
  // for a key, and the rows come largest first.
  s.warmupBarCounts = Counts(sorted.begin(), sorted.end());
  int64_t withBars = 0, total = 0;
  for (const auto& [symbol, n] : sorted) {
    withBars += n > 0 ? 1 : 0;
    total += n;
  }
  // Symbols without bars count in the average, which is rounded down: 100, 51 and 0 bars give 2/3
  // symbols, total 151, avg 50. The empty check prevents a division by zero.
  const int64_t avg = sorted.empty() ? 0 : total / int64_t(sorted.size());
  appendLine(s, fmt::format("WARMUP OK · {}/{} symbols with bars · total {} × 1m · avg {}", withBars,
                            sorted.size(), total, avg));
  appendLine(s, "--- warmup 1m bars by symbol (desc) ---");
  for (const auto& [symbol, n] : sorted) {
    const char* marker = n == 0 ? " ← EMPTY" : n < kAlertGate ? " ← thin (<42)" : "";
    appendLine(s, fmt::format("  {:<6} {:>5}{}", symbol, n, marker));
  }
}

// No timer drives this: it runs with each counted bar, so a silent stream writes no heartbeat and
// 5 minutes is the shortest gap, not a fixed rhythm.
void writeHeartbeat(State& s) {
  if (!s.lastHeartbeatAt) return;
  const Date t = now();
  if (t.secondsSince(*s.lastHeartbeatAt) < kHeartbeatSeconds) return;
  // Restarts the interval from the present moment. After 20 minutes without bars the next bar
  // writes one heartbeat, not four to catch up.
  s.lastHeartbeatAt = t;
  appendLine(s, fmt::format("HEARTBEAT +5m · live bars={} · alerts={}", sum(s.liveBarCounts), s.alertsFired));
  if (s.liveBarCounts.empty()) return;
  auto top = sortedByCount(rowsOf(s.liveBarCounts));
  if (top.size() > 8) top.resize(8);
  std::vector<std::string> items;
  for (const auto& [symbol, n] : top) items.push_back(fmt::format("{}:{}", symbol, n));
  appendLine(s, fmt::format("  top live: {}", fmt::join(items, " ")));
}

void countBar(State& s, const std::string& symbol, bool isUpdate) {
  (isUpdate ? s.updatedBarCounts : s.liveBarCounts)[symbol] += 1;
  // Runs after the count, so a heartbeat set off by this bar already includes it.
  writeHeartbeat(s);
}

void countAlert(State& s, const Brevant& alert) {
  const std::string side = asciiUppercased(sideRawValue(alert.side));
  const int64_t raw = rawValue(alert.pattern);
  s.alertsFired += 1;
  // The key leaves out candle time and price, so repeated alerts of one pattern and side on the
  // same card add up in a single triage row.
  s.alertCountsByKey[fmt::format("{} {} {} P{}", alert.symbol, alert.granularity, side, raw)] += 1;
  appendLine(s, fmt::format("ALERT {} · {} · {} · P{} · ${:.2f} · RSI {:.1f}", side, alert.symbol,
                            alert.granularity, raw, alert.price, alert.rsi));
}

void writeEndTriage(State& s, const std::map<std::string, int64_t>& seriesDepths) {
  // Marks the end as written, so a later quit flush finds nothing owed.
  s.pendingEnd.reset();
  appendLine(s, "=== Brevants session end triage ===");
  // The minutes are cut, not rounded: 119 seconds print as ~1 min. If no session was ever started,
  // the line is left out.
  if (s.sessionStartedAt)
    appendLine(s, fmt::format("duration: ~{} min", int64_t(now().secondsSince(*s.sessionStartedAt) / 60)));
  appendLine(s, fmt::format("live stream: {} new 1m bars · {} updatedBars", sum(s.liveBarCounts),
                            sum(s.updatedBarCounts)));
  appendLine(s, fmt::format("alerts fired: {}", s.alertsFired));
  if (s.staleSpeechSkipped > 0)
    appendLine(s, fmt::format("voice: {} stale alerts skipped unspoken", s.staleSpeechSkipped));
  appendLine(s, "--- series 1m depth now (desc) ---");
  std::vector<std::string> dead, thin;
  // The depths decide which symbols get a row; warmup and live counts are looked up for them and
  // show 0 when absent. A symbol that has counts but no depth is not listed.
  for (const auto& [symbol, depth] : sortedByCount(rowsOf(seriesDepths))) {
    const char* marker = depth == 0 ? " ← DEAD on IEX" : depth < kAlertGate ? " ← below pattern warmup" : "";
    appendLine(s, fmt::format("  {:<6} series={:>5}  warmup={:>5}  live+={:>4}{}", symbol, depth,
                              countOf(s.warmupBarCounts, symbol), countOf(s.liveBarCounts, symbol), marker));
    if (depth == 0) dead.push_back(symbol);
    // A depth of 0 belongs to the dead list alone; 1 to 41 is thin, and from 42 on a symbol is in
    // neither.
    if (depth > 0 && depth < kAlertGate) thin.push_back(symbol);
  }
  if (!s.alertCountsByKey.empty()) {
    appendLine(s, "--- alerts by key ---");
    for (const auto& [key, n] : sortedByCount(rowsOf(s.alertCountsByKey)))
      appendLine(s, fmt::format("  {:>3} × {}", n, key));
  }
  if (!dead.empty()) appendLine(s, fmt::format("DEAD (0 bars): {}", fmt::join(dead, ", ")));
  if (!thin.empty()) appendLine(s, fmt::format("THIN (<42 × 1m): {}", fmt::join(thin, ", ")));
  appendLine(s, "=== end triage ===");
  // Lines that arrive after this go to the console only, until the next start opens a file.
  closeFile(s);
}

}  // namespace

// The reset waits its turn in the queue, so jobs queued before it still count toward the earlier
// session.
void sessionStarted(std::vector<std::string> symbols, std::vector<std::string> granularities) {
  enqueue([symbols = std::move(symbols), granularities = std::move(granularities)](State& s) {
    writeStartHeader(s, symbols, granularities);
  });
}

void warmupFinished(std::vector<std::pair<std::string, int64_t>> barCounts,
                    std::optional<std::string> error) {
  enqueue([bars = std::move(barCounts), error = std::move(error)](State& s) {
    writeWarmupReport(s, bars, error);
  });
}

void websocketSubscribed(int64_t symbolCount) {
  enqueue([symbolCount](State& s) {
    appendLine(s, fmt::format("WEBSOCKET subscribed · {} symbols on IEX (bars + updatedBars)", symbolCount));
  });
}

void websocketError(std::string message) {
  enqueue([message = std::move(message)](State& s) { appendLine(s, "WEBSOCKET ERROR: " + message); });
}

void barReceived(std::string symbol, bool isUpdate) {
  enqueue([symbol = std::move(symbol), isUpdate](State& s) { countBar(s, symbol, isUpdate); });
}

// The only entry point that passes on whether its job was taken; the others drop that answer.
bool alertFired(Brevant alert) {
  return enqueue([alert = std::move(alert)](State& s) { countAlert(s, alert); });
}

// Only counted: under a storm of alerts a line each would drown the log.
void voiceSkipped() {
  enqueue([](State& s) { ++s.staleSpeechSkipped; });
}

// Writes no line. The depths wait in pendingEnd until sessionEnded's job or the last quit flush
// writes the triage, or a new start discards them.
void sessionStopped(std::map<std::string, int64_t> seriesDepths) {
  enqueue([depths = std::move(seriesDepths)](State& s) { s.pendingEnd = depths; });
}

// Uses the depths it is handed, not those kept at the stop, as queued bars may have deepened the
// series since.
void sessionEnded(std::map<std::string, int64_t> seriesDepths) {
  enqueue([depths = std::move(seriesDepths)](State& s) { writeEndTriage(s, depths); });
}

// Goes to the queue directly and not through the gate, so it can still wait once the gate has
// closed.
void waitUntilIdle() {
  state().queue.sync([] {});
}

bool waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  return state().queue.waitForQueued(deadline);
}

std::optional<std::string> currentFilePath() {
  return state().queue.sync([]() -> std::optional<std::string> {
    if (state().fd < 0) return std::nullopt;
    return state().path;
  });
}

}  // namespace brevants::AlertSessionLog
