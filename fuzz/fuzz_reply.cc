// Fuzzes a reply body along the program's whole road, with small bounds that
// inputs can reach: decoded into the report, record by record, under a 4 MiB
// table budget and a 4 MiB bound on the drawn table; when it decodes with code
// 0, the report printed into a counting sink; with another code, the error
// text that holds the whole body, made as GetLatest makes it. Bodies are cut
// to 256 KiB.
//
// The bounds are measured, not assumed. Operator new and delete are replaced
// to count live heap bytes, and an input fails at the allocation that takes
// the heap past kHeapSlack + body size + table budget above what was live
// before it: the table's budget covers its rows from storing to drawing, the
// body's size the error text of a non-zero code, and the slack the decoder's
// and the report's own state. An input also fails when the output passes the
// drawn table's bound plus the note lines.
//
// Whatever the bank sends, the report is
// whole: a table framed by identical border lines, every content line framed
// by vertical glyphs, and the three note lines at the end. When no cell text
// holds ESC or a control character (other than tab and line feed, which the
// table expands and splits), every line of the table is as wide as the first.
// With such characters a cell's own width and its width inside a line may
// differ (a lone carriage return measures 1, an escape sequence may swallow
// the padding after it), so their lines are not compared. Each input runs
// under one of the width modes.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/rate_report.h"
#include "feed/rate_feed.h"
#include "feed/reply_decoder.h"
#include "fuzz/fuzz_check.h"
#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/width_mode.h"

namespace {

// Live heap bytes, as the allocator hands them out (malloc_usable_size), and
// the most that may be live while an input runs (no limit between inputs).
std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_heap_limit{SIZE_MAX};
std::atomic<std::size_t> g_heap_base{0};

void* CountedNew(std::size_t size, std::size_t alignment) {
  size = std::max<std::size_t>(size, 1);
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    p = std::aligned_alloc(alignment,
                           (size + alignment - 1) / alignment * alignment);
  }
  if (p == nullptr) {
    return nullptr;
  }
  const std::size_t live =
      g_live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  if (live > g_heap_limit.load()) {
    // The report of the failure allocates too (libFuzzer writes the input out):
    // it must not fail again.
    const std::size_t limit = g_heap_limit.exchange(SIZE_MAX);
    FuzzFail("heap of %zu bytes for the input, beyond its bound of %zu",
             live - g_heap_base.load(), limit - g_heap_base.load());
  }
  return p;
}

void* CountedNewOrThrow(std::size_t size, std::size_t alignment) {
  void* p = CountedNew(size, alignment);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void CountedDelete(void* p) noexcept {
  if (p != nullptr) {
    g_live_bytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
  }
}

}  // namespace

namespace kelvara {
namespace {

// The road's bounds, small enough for inputs to reach.
constexpr std::size_t kMaxBody = std::size_t{256} << 10;
// The table alone takes about 2 MiB whatever its rows (a block of rows and the
// bookkeeping of drawing); a budget at that size would leave a record no room,
// and no shown text would ever be built. In this build every block of rows
// comes from the heap that this measures (elsewhere the largest are mapped on
// their own).
constexpr std::uint64_t kTableBudget = std::uint64_t{4} << 20;
constexpr std::uint64_t kDrawnBound = std::uint64_t{4} << 20;
// The decoder's and the report's own state beside the table and the body.
constexpr std::size_t kHeapSlack = std::size_t{64} << 10;

std::size_t HeapBound(std::size_t body_size) {
  return kHeapSlack + body_size + kTableBudget;
}

bool MeasuresAlikeInContext(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
      return false;
    }
  }
  return true;
}

bool FieldsMeasureAlikeInContext(const ShownTexts& shown) {
  for (const ShownField& field : kShownFields) {
    if (!MeasuresAlikeInContext((shown.*field.shown).text)) {
      return false;
    }
  }
  return true;
}

// Standard output as the report sees it: it counts the bytes it is handed
// and keeps them, in storage outside the counted heap, for the checks after
// the run. Output past the bound fails the input at once, before a hostile
// table can write gigabytes.
class CountingSink final : public std::streambuf {
 public:
  static constexpr std::size_t kBound = kDrawnBound + kReportNoteLines.size();

  std::string_view text() const { return {kept_, count_}; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Take(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      const char c = traits_type::to_char_type(ch);
      Take(&c, 1);
    }
    return traits_type::not_eof(ch);
  }

 private:
  void Take(const char* s, std::size_t n) {
    if (n > kBound - count_) {
      g_heap_limit.store(SIZE_MAX);  // writing the input out allocates
      FuzzFail("output of %zu bytes, beyond its bound of %zu", count_ + n,
               kBound);
    }
    std::memcpy(kept_ + count_, s, n);
    count_ += n;
  }

  static char kept_[kBound];
  std::size_t count_ = 0;
};

char CountingSink::kept_[CountingSink::kBound];

// The report as the decoder's sink, noting what the check needs of the rows
// it takes: how many, and whether every text measures alike in context.
class WatchedReport final : public RecordSink {
 public:
  explicit WatchedReport(std::ostream& out)
      : report(out, kTableBudget, kDrawnBound) {}

  void HoldBody(const std::shared_ptr<const std::string>& body) override {
    report.HoldBody(body);
  }
  void StartData() override {
    rows = 0;
    alike = true;
    report.StartData();
  }
  GetLatestData& NextRecord() override { return report.NextRecord(); }
  std::optional<Error> EndRecord(const ShownTexts& shown) override {
    ++rows;
    alike = alike && FieldsMeasureAlikeInContext(shown);
    return report.EndRecord(shown);
  }
  std::uint64_t RecordRoom() const override { return report.RecordRoom(); }
  Error RecordTooLarge() const override { return report.RecordTooLarge(); }

  RateReport report;
  std::size_t rows = 0;
  bool alike = true;
};

bool IsBorderLine(std::string_view line) {
  if (line.size() < 2 || line.front() != '+' || line.back() != '+') {
    return false;
  }
  return line.find_first_not_of("+-") == std::string_view::npos;
}

void CheckReport(std::size_t rows, bool alike, std::string_view report) {
  FUZZ_CHECK(report.ends_with(kReportNoteLines));
  std::string_view table =
      report.substr(0, report.size() - kReportNoteLines.size());
  FUZZ_CHECK(table.ends_with('\n'));
  std::vector<std::string_view> lines;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    lines.push_back(table.substr(0, end));
    table.remove_prefix(end + 1);
  }
  // Top border, one header line, then (with rows) the separator, at least one
  // line per row and the bottom border.
  FUZZ_CHECK(lines.size() >= (rows == 0 ? 3 : rows + 4));
  if (rows == 0) {
    FUZZ_CHECK(lines.size() == 3);
  }
  FUZZ_CHECK(IsBorderLine(lines.front()));
  FUZZ_CHECK(lines.back() == lines.front());
  if (rows != 0) {
    FUZZ_CHECK(lines[2] == lines.front());
  }
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (rows != 0 && i == 2) {
      continue;
    }
    FUZZ_CHECK(lines[i].starts_with('|') && lines[i].ends_with('|'));
  }
  if (!alike) {
    return;
  }
  const std::size_t width = TextWidth(lines.front());
  for (const std::string_view line : lines) {
    FUZZ_CHECK(TextWidth(line) == width);
  }
}

// The heap counts against the input's bound for the life of the object.
class ScopedHeapBound {
 public:
  explicit ScopedHeapBound(std::size_t bound) {
    const std::size_t base = g_live_bytes.load();
    g_heap_base.store(base);
    g_heap_limit.store(base + bound);
  }
  ~ScopedHeapBound() { g_heap_limit.store(SIZE_MAX); }
  ScopedHeapBound(const ScopedHeapBound&) = delete;
  ScopedHeapBound& operator=(const ScopedHeapBound&) = delete;
};

// The road of one body; returns the rows the report took and whether their
// texts measure alike, when it printed the report.
std::optional<std::pair<std::size_t, bool>> RunRoad(std::string_view body,
                                                    std::ostream& out) {
  WatchedReport watched(out);
  // Held as the program holds it, lent to the report's table.
  auto held = std::make_shared<const std::string>(body);
  std::int32_t code = 0;
  {
    const Result<GetLatestBody> decoded = DecodeGetLatestBody(held, watched);
    if (!decoded.ok()) {
      FUZZ_CHECK(!decoded.error().text.empty());
      return std::nullopt;
    }
    code = decoded.value().Code;
  }
  if (code == 0) {
    watched.report.PrintTable();
    return std::pair{watched.rows, watched.alike};
  }
  // As GetLatest does: the records and every hold on the body go first, then
  // the error text holds the whole body.
  watched.HoldBody(nullptr);
  watched.report.StartData();
  held.reset();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "resp code is %d, body is ",
                static_cast<int>(code));
  const Error error{prefix + std::string(body)};
  FUZZ_CHECK(error.text.ends_with(body));
  return std::nullopt;
}

}  // namespace
}  // namespace kelvara

void* operator new(std::size_t size) { return CountedNewOrThrow(size, 0); }
void* operator new[](std::size_t size) { return CountedNewOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedNewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return CountedNewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedNew(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedNew(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return CountedNew(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return CountedNew(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedDelete(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedDelete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  CountedDelete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  CountedDelete(p);
}
void operator delete(void* p, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  CountedDelete(p);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kelvara;
  // A fixed tab width, so no input depends on the working directory.
  static const ScopedTabColumnsForTesting tab_columns(8);
  // Each width mode that the environment can choose, picked by the input's
  // length.
  constexpr WidthMode kModes[] = {
      {.ambiguousWide = false, .narrowBoxDrawing = false},
      {.ambiguousWide = true, .narrowBoxDrawing = false},
      {.ambiguousWide = true, .narrowBoxDrawing = true},
  };
  const ScopedWidthModeForTesting mode(kModes[size % std::size(kModes)]);
  const std::string_view body(reinterpret_cast<const char*>(data),
                              std::min(size, kMaxBody));
  CountingSink sink;
  std::ostream out(&sink);
  std::optional<std::pair<std::size_t, bool>> printed;
  {
    const ScopedHeapBound heap(HeapBound(body.size()));
    printed = RunRoad(body, out);
  }
  if (printed) {
    CheckReport(printed->first, printed->second, sink.text());
  }
  return 0;
}
