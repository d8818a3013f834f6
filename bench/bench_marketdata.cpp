// Market-data parsing speed: one full REST page of 10,000 bars into candles (MB/s), and one
// stream frame of 30 bars (µs).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <random>

#include "marketdata/AlpacaStreamFrame.h"
#include "marketdata/AlpacaWarmup.h"

namespace {

using brevants::Date;

// A page in the service's own layout: bars grouped by symbol, every member the service sends.
std::string restPage(int bars) {
  // The fixed seed gives the same page on every call, so both REST benchmarks parse identical
  // text.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(-0.2, 0.2);
  std::string out = R"({"bars":{)";
  const int symbols = 8;
  double price = 187.45;
  for (int s = 0; s < symbols; ++s) {
    out += fmt::format(R"({}"S{}":[)", s ? "," : "", char('A' + s));
    // The first symbols take one bar more when the division leaves a remainder: 10,000 bars give
    // 1,250 each, while 10,003 would give 1,251 to the first three.
    const int count = bars / symbols + (s < bars % symbols ? 1 : 0);
    for (int i = 0; i < count; ++i) {
      // Closes are rounded to cents and carried into the next open, also from one symbol to the
      // next. Times, in contrast, start again at the same minute for each symbol.
      const double open = price, close = std::round((price + step(random)) * 100) / 100;
      out += fmt::format(R"({}{{"c":{},"h":{},"l":{},"n":{},"o":{},"t":"{}","v":{},"vw":{:.4f}}})",
                         i ? "," : "", close, std::max(open, close) + 0.03, std::min(open, close) - 0.02,
                         10 + i % 90, open, Date::fromEpoch(1709303400 + 60.0 * i).iso8601(),
                         100 + (i * 37) % 5000, (open + close) / 2);
      price = close;
    }
    out += "]";
  }
  // The token follows the bars, so a parser has to read past the whole object to reach it.
  out += R"(},"next_page_token":"U3xBQVBMfDIwMjQtMDMtMDFUMTQ6MzA6MDBa"})";
  return out;
}

std::string streamFrame(int bars) {
  std::string out = "[";
  for (int i = 0; i < bars; ++i)
    out += fmt::format(R"({}{{"T":"{}","S":"S{:02d}","o":187.45,"h":187.6,"l":187.4,"c":187.5,"v":1200,)"
                       R"("t":"2024-03-01T14:30:00Z","n":12,"vw":187.51}})",
                       i ? "," : "", i % 5 == 4 ? "u" : "b", i);
  return out + "]";
}

void BM_RestPageToCandles(benchmark::State& state) {
  const std::string page = restPage(10000);
  for (auto _ : state) {
    auto parsed = brevants::AlpacaWarmup::parsePage(page);
    benchmark::DoNotOptimize(parsed);
    // A page that fails to parse would look very fast, so anything but the eight symbols ends the
    // run with an error.
    if (!parsed || parsed->bars.size() != 8) state.SkipWithError("page did not read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.SetLabel(fmt::format("{} bytes, 10000 bars", page.size()));
}
BENCHMARK(BM_RestPageToCandles)->Unit(benchmark::kMillisecond);

// For comparison: the same page through a document tree, candles not yet built.
void BM_RestPageDocumentTreeOnly(benchmark::State& state) {
  const std::string page = restPage(10000);
  for (auto _ : state) {
    // Freeing the tree at the end of the body is timed too, as is freeing the candles in the
    // benchmark above.
    auto document = nlohmann::json::parse(page);
    benchmark::DoNotOptimize(document);
  }
  // Counted the same way as for the candle parser, so the two MB/s figures compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_RestPageDocumentTreeOnly)->Unit(benchmark::kMillisecond);

void BM_StreamFrameOf30Bars(benchmark::State& state) {
  const std::string frame = streamFrame(30);
  for (auto _ : state) {
    auto messages = brevants::decodeAlpacaStreamFrame(frame);
    benchmark::DoNotOptimize(messages);
    if (!messages || messages->size() != 30) state.SkipWithError("frame did not read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_StreamFrameOf30Bars)->Unit(benchmark::kMicrosecond);

}  // namespace
