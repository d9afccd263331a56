// The table road for the most costly shapes of one cell: a table of the
// report's seven columns whose one row holds a cell of 64 KiB to 4 MiB, set,
// prepared and drawn (TextTable + DrawTable) into a stream that only counts
// bytes. Each step over a text is linear in it, so time_per_byte, the CPU
// time of one table divided by the bytes of the big cell, must stay flat from
// 1 to 8 MiB for every shape.
//
// The allocator is told to keep what is freed: by default glibc hands blocks
// above its moving mmap threshold back to the kernel at every free, and each
// iteration then pays to fault them in afresh, a step in time_per_byte that
// moves from run to run and says nothing about the table's own work.
//
// Run: kelvara_worst_cell_bench --benchmark_filter='/(1024|2048|4096|8192)$'
// for the flat line, and --benchmark_filter=osc_unterminated for the small
// sizes too.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "table/draw_table.h"
#include "table/text_table.h"

namespace {

// A stream buffer that keeps nothing and counts what it is given.
class CountingBuffer : public std::streambuf {
 public:
  std::uint64_t count() const { return count_; }

 protected:
  std::streamsize xsputn(const char* /*data*/, std::streamsize size) override {
    count_ += static_cast<std::uint64_t>(size);
    return size;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      ++count_;
    }
    return traits_type::not_eof(c);
  }

 private:
  std::uint64_t count_ = 0;
};

// `unit` repeated up to `bytes` bytes (whole units only).
std::string Repeat(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + unit.size() <= bytes) {
    text.append(unit);
  }
  return text;
}

void DrawOneRow(benchmark::State& state, std::string_view unit) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024;
  const std::string cell = Repeat(unit, bytes);
  std::uint64_t drawn = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    kelvara::TextTable table(out);
    table.SetHeaderTexts({"币种", "现汇买入价", "现钞买入价", "现汇卖出价",
                          "现钞卖出价", "发布日期", "发布时间"});
    table.AddRowTexts(
        {"美元", cell, "725.89", "719.47", "728.95", "2025-11-04", "09:30:00"});
    kelvara::DrawTable(table);
    drawn = buffer.count();
    benchmark::DoNotOptimize(drawn);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(cell.size()));
  state.counters["time_per_byte"] =
      benchmark::Counter(static_cast<double>(cell.size()),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
  state.counters["drawn_bytes"] = static_cast<double>(drawn);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
}

// Each unit is repeated to fill the cell.
BENCHMARK_CAPTURE(DrawOneRow, osc_unterminated, "\x1b]")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, csi_unterminated, "\x1b[")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, csi_long_parameters, "\x1b[1;2;3;4;5;6;7;8;9")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, dcs_unterminated, "\x1bP1$r")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, invalid_utf8, "\xff")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, truncated_utf8, "\xe4\xb8")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, combining_marks, "e\xcc\x81\xcc\x81")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, line_feeds, "a\n")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, tabs, "\t")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, wide_cjk, "中")->Apply(Sizes);
BENCHMARK_CAPTURE(DrawOneRow, very_wide_ascii, "x")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
