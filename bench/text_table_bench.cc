// Preparing and drawing rate tables of 30, 10,000 and 1,000,000 rows to a null
// stream: as the report fills them, and with every currency name coloured, so
// that escape sequences are removed before measuring.
//
// Memory is measured with a counting global operator new: peak_heap is the most
// heap that was live at once during an iteration, above what was live when it
// began, and heap_per_text is that peak divided by the bytes of the row texts.
// max_rss_delta is the growth of getrusage's ru_maxrss over the whole benchmark
// (kilobytes turned to bytes); it only grows, so it is meaningful for the
// first run of the largest table (run one benchmark alone with
// --benchmark_filter for the other).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rate_reply.h"
#include "table/draw_table.h"
#include "table/text_table.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Every block carries its size in a header so that delete can count it down.
constexpr std::size_t kSizeHeader = alignof(std::max_align_t);

void* CountedAlloc(std::size_t size) {
  void* block = std::malloc(size + kSizeHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live =
      live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (live > peak && !peak_bytes.compare_exchange_weak(
                            peak, live, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kSizeHeader;
}

void CountedFree(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kSizeHeader;
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block),
                       std::memory_order_relaxed);
  std::free(block);
}

long MaxRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* pointer) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept {
  CountedFree(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  CountedFree(pointer);
}

namespace kelvara {
namespace {

class NullBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

constexpr std::array<std::string_view, 7> kHeader = {
    "币种",       "代码",       "现汇买入价", "现钞买入价",
    "现汇卖出价", "现钞卖出价", "发布时间"};

// Rates as the bank sends them: text with two to four decimals.
std::vector<std::string> MakeRates() {
  std::vector<std::string> rates;
  char buffer[32];
  for (int i = 0; i < 997; ++i) {
    const double value = 0.5 + i * 0.7919;
    std::snprintf(buffer, sizeof buffer, "%.*f", 2 + i % 3,
                  value * (i % 5 == 0 ? 100 : 1));
    rates.emplace_back(buffer);
  }
  return rates;
}

// How the currency names are coloured.
enum class Colour {
  kNone,
  kClosed,    // each wrapped in a colour and a reset sequence
  kLeftOpen,  // each after a colour that the cell leaves on, to be ended
};

// The sixteen currency names, each after a colour sequence, and with a reset
// after it when `reset`.
std::vector<std::string> ColouredNames(bool reset) {
  std::vector<std::string> names;
  for (const Currency& currency : kCurrencies) {
    names.push_back("\x1b[3" + std::to_string(1 + names.size() % 6) + "m" +
                    std::string(currency.name) + (reset ? "\x1b[0m" : ""));
  }
  return names;
}

void PrepareAndDraw(benchmark::State& state, Colour colour) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> rates = MakeRates();
  const bool coloured = colour != Colour::kNone;
  const std::vector<std::string> coloured_names =
      ColouredNames(colour == Colour::kClosed);
  const std::string_view date = "2026-12-16 10:30:00";
  NullBuf null_buf;
  std::ostream null_stream(&null_buf);

  std::size_t text_bytes = 0;
  std::size_t peak = 0;
  const long rss_before = MaxRssKilobytes();
  for (auto _ : state) {
    const std::size_t live_before = live_bytes.load();
    peak_bytes.store(live_before);
    text_bytes = 0;
    {
      TextTable table(null_stream);
      table.SetHeaderTexts({kHeader.begin(), kHeader.end()});
      for (std::size_t i = 0; i < rows; ++i) {
        const Currency& currency = kCurrencies[i % kCurrencies.size()];
        const std::array<std::string_view, 7> texts = {
            coloured
                ? std::string_view(coloured_names[i % coloured_names.size()])
                : currency.name,
            currency.code,
            rates[(i * 7 + 0) % rates.size()],
            rates[(i * 7 + 1) % rates.size()],
            rates[(i * 7 + 2) % rates.size()],
            rates[(i * 7 + 3) % rates.size()],
            date};
        for (const std::string_view text : texts) {
          text_bytes += text.size();
        }
        table.AddRowTexts(texts);
      }
      DrawTable(table);
    }
    peak = std::max(peak, peak_bytes.load() - live_before);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["heap_per_text"] =
      static_cast<double>(peak) /
      static_cast<double>(std::max<std::size_t>(text_bytes, 1));
  state.counters["max_rss_delta"] =
      static_cast<double>(MaxRssKilobytes() - rss_before) * 1024;
}

// The table sizes each drawing benchmark runs at: the report's, a large one
// and a million rows.
void TableSizes(benchmark::internal::Benchmark* sizes) {
  sizes->Arg(30)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

void BM_PrepareAndDrawRateTable(benchmark::State& state) {
  PrepareAndDraw(state, Colour::kNone);
}
BENCHMARK(BM_PrepareAndDrawRateTable)->Apply(TableSizes);

void BM_PrepareAndDrawColouredTable(benchmark::State& state) {
  PrepareAndDraw(state, Colour::kClosed);
}
BENCHMARK(BM_PrepareAndDrawColouredTable)->Apply(TableSizes);

// Every row's name leaves its colour on: each is ended as it is drawn.
void BM_PrepareAndDrawColourLeftOpenTable(benchmark::State& state) {
  PrepareAndDraw(state, Colour::kLeftOpen);
}
BENCHMARK(BM_PrepareAndDrawColourLeftOpenTable)->Apply(TableSizes);

}  // namespace
}  // namespace kelvara

BENCHMARK_MAIN();
