/*
 * Fetches recent minute bars over REST for a list of symbols. The calling thread checks for keys
 * and splits the symbols into chunks; a pool worker then takes the chunks one after another,
 * following page tokens within each until none is left or the page limit is reached. The bars
 * gather in one map, and the first error ends the run and discards what was already fetched. The
 * worker's outcome is posted to the main queue, and an owner that has requested a stop hears
 * nothing.
 */
#include "marketdata/AlpacaWarmup.h"

#include <algorithm>
#include <variant>

#include "marketdata/AlpacaSymbols.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/HttpClient.h"
#include "platform/MainQueue.h"
#include "platform/TaskStop.h"
#include "platform/WorkerPool.h"

namespace brevants {

namespace {

using Chunk = std::vector<std::string>;

std::string join(const Chunk& symbols) {
  std::string out;
  for (const auto& symbol : symbols) {
    if (!out.empty()) out += ',';
    out += symbol;
  }
  return out;
}

std::string barsURL(const std::string& baseURL, const Chunk& chunk, Date start, Date end,
                    const std::optional<std::string>& pageToken) {
  std::string base = baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::vector<std::pair<std::string, std::string>> query{
      {"symbols", join(chunk)}, {"timeframe", "1Min"}, {"start", start.iso8601()}, {"end", end.iso8601()},
      {"adjustment", "raw"},    {"feed", "iex"},       {"limit", "10000"},         {"sort", "asc"}};
  if (pageToken) query.emplace_back("page_token", *pageToken);
  std::string url = base + "/v2/stocks/bars";
  char separator = '?';
  for (const auto& [key, value] : query) {
    url += separator;
    url += key;
    url += '=';
    url += percentEncode(value);
    separator = '&';
  }
  return url;
}

// A stopped warmup ends without a result: its owner has gone on without it.
struct Stopped {};
using PageReply = std::expected<AlpacaWarmup::Page, std::variant<AlpacaWarmupError, Stopped>>;
using ChunkReply = std::expected<AlpacaWarmupBars, std::variant<AlpacaWarmupError, Stopped>>;

PageReply requestBars(const AlpacaWarmup::Environment& env, const Chunk& chunk, Date start, Date end,
                      const AlpacaKeys& keys, const std::optional<std::string>& pageToken,
                      const std::stop_token& stop) {
  if (shouldStop(stop)) return std::unexpected(Stopped{});
  HttpRequest request;
  request.stop = stop;
  request.method = "GET";
  request.url = barsURL(env.baseURL, chunk, start, end, pageToken);
  request.headers = {{"APCA-API-KEY-ID", keys.keyID}, {"APCA-API-SECRET-KEY", keys.secretKey}};
  request.timeoutSeconds = env.requestTimeoutSeconds;
  HttpClient& http = env.http ? *env.http : httpClient();
  auto response = http.send(request);
  // Tested before the response is looked at, so a request cut short by a stop comes back as
  // `Stopped` and not as a transport error.
  if (shouldStop(stop)) return std::unexpected(Stopped{});
  if (!response) {
    if (response.error().kind == HttpError::Kind::invalidRequest)
      return std::unexpected(AlpacaWarmupError::invalidResponse());
    return std::unexpected(AlpacaWarmupError::transport(response.error().message));
  }
  if (response->status < 200 || response->status > 299)
    return std::unexpected(AlpacaWarmupError::http(response->status, std::move(response->body)));
  return AlpacaWarmup::parsePage(response->body);
}

// Collects every page of one chunk. A symbol's bars may be spread over several pages, so each page
// is appended to the lists built so far, and an error on a later page drops the earlier ones.
ChunkReply fetchPages(const AlpacaWarmup::Environment& env, const Chunk& chunk, Date start, Date end,
                      const AlpacaKeys& keys, const std::stop_token& stop) {
  AlpacaWarmupBars bars;
  std::optional<std::string> token;
  for (int page = 1; page <= AlpacaWarmup::kMaxPagesPerChunk; ++page) {
    auto reply = requestBars(env, chunk, start, end, keys, token, stop);
    if (!reply) return std::unexpected(std::move(reply.error()));
    for (auto& [symbol, candles] : reply->bars) {
      auto& list = bars[symbol];
      list.insert(list.end(), std::make_move_iterator(candles.begin()),
                  std::make_move_iterator(candles.end()));
    }
    // Leaving here when no token follows means the notice below prints only if more pages were
    // waiting, not when a chunk ends exactly on the last page allowed.
    if (!reply->nextPageToken) break;
    if (!currentSleeper().sleepUnlessStopped(AlpacaWarmup::kPauseBetweenPages, stop))
      return std::unexpected(Stopped{});
    token = std::move(reply->nextPageToken);
    // The limit keeps a warmup bounded; the bars it leaves out are the most recent ones, which
    // the user should hear about rather than find missing.
    if (page == AlpacaWarmup::kMaxPagesPerChunk)
      consolePrint("⚠️ Warmup stopped after " + std::to_string(AlpacaWarmup::kMaxPagesPerChunk) +
                   " pages for " + join(chunk) + "; the most recent bars were not loaded.");
  }
  // The sort is stable, so bars with equal timestamps stay in the order they arrived.
  for (auto& [symbol, candles] : bars)
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  return bars;
}

// The completion is handed over on the main thread, where a stop requested there is seen first.
void complete(const AlpacaWarmup::Completion& completion, AlpacaWarmupResult result,
              const std::stop_token& stop) {
  mainQueue().post([completion, stop, result = std::move(result)]() mutable {
    if (!stop.stop_requested()) completion(std::move(result));
  });
}

// A warmup that its pool or the process stopped, not its owner, fails: its owner waits for it.
void endStopped(const AlpacaWarmup::Completion& completion, const std::stop_token& stop) {
  if (!stop.stop_requested()) complete(completion, std::unexpected(AlpacaWarmupError::transport("The request was cancelled.")), stop);
}

void fetchChunks(const AlpacaWarmup::Environment& env, const std::vector<Chunk>& chunks, double days,
                 const AlpacaWarmup::Completion& completion, const std::stop_token& stop) {
  // The window is fixed once for the whole run, so every page token continues the same query and
  // all chunks cover the same span. With `days` at 2, the start lies 172800 seconds before the
  // end.
  const Date end = now();
  const Date start = end.adding(-days * 86400);
  AlpacaWarmupBars result;
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Keys are read again for each chunk, here on the worker, so a pair saved during a long warmup
    // applies from the next chunk on. The provider must therefore be callable off the main thread.
    const AlpacaKeys keys = env.keys ? env.keys() : AlpacaKeys{};
    auto chunkBars = fetchPages(env, chunks[i], start, end, keys, stop);
    if (!chunkBars) {
      if (auto* error = std::get_if<AlpacaWarmupError>(&chunkBars.error()))
        complete(completion, std::unexpected(std::move(*error)), stop);
      else
        endStopped(completion, stop);
      return;
    }
    // Assigning is enough where pages are appended: the request list has no duplicates, so no
    // symbol is asked for in two chunks.
    for (auto& [symbol, candles] : *chunkBars) result[symbol] = std::move(candles);
    // The pause falls only between chunks: three chunks make two pauses.
    if (i + 1 < chunks.size() &&
        !currentSleeper().sleepUnlessStopped(AlpacaWarmup::kPauseBetweenChunks, stop)) {
      endStopped(completion, stop);
      return;
    }
  }
  // A stop may arrive after the last chunk was fetched. With no valid symbols the loop never runs,
  // and an unstopped warmup completes here with an empty map.
  if (shouldStop(stop))
    endStopped(completion, stop);
  else
    complete(completion, std::move(result), stop);
}

}  // namespace

void AlpacaWarmup::loadRecentBars(Environment environment, const std::vector<std::string>& symbols,
                                  double days, Completion completion, std::stop_token stop) {
  // This copy only decides whether to start. Without a full pair the completion runs at once on
  // the calling thread, before this function returns, while the worker's outcomes are posted to
  // the main queue.
  const AlpacaKeys keys = environment.keys ? environment.keys() : AlpacaKeys{};
  if (keys.keyID.empty() || keys.secretKey.empty()) {
    completion(std::unexpected(AlpacaWarmupError::missingCredentials()));
    return;
  }
  const auto sorted = alpacaRequestSymbols(symbols);
  std::vector<Chunk> chunks;
  // The last chunk takes what remains: if `kChunkSize` were 2, five symbols would give chunks of
  // 2, 2 and 1.
  for (size_t i = 0; i < sorted.size(); i += kChunkSize)
    chunks.emplace_back(sorted.begin() + long(i),
                        sorted.begin() + long(std::min(sorted.size(), i + kChunkSize)));
  WorkerPool& pool = environment.pool ? *environment.pool : WorkerPool::global(WorkerPool::Priority::userInitiated);
  // Copies `completion` and `stop` before the call below moves them. Written inside that call it
  // might copy them after the move, as the order in which arguments are evaluated is unspecified.
  auto dropped = [completion, stop] { endStopped(completion, stop); };
  // The task owns everything it uses, since the caller's arguments may be gone by the time a
  // worker runs it.
  pool.async([environment = std::move(environment), chunks = std::move(chunks), days,
              completion = std::move(completion),
              stop = std::move(stop)] { fetchChunks(environment, chunks, days, completion, stop); },
             std::move(dropped));
}

}  // namespace brevants
