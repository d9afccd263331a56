// TextWidth on the kinds of text the rate table measures, with and without the
// memo, and lookups in the memo alone, beside glibc's wcswidth on the same code
// points as a reference. TextWidth measures texts without ESC directly, so its
// "cached" runs use the memo only for the coloured texts.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "table/text_width.h"
#include "table/width_memo.h"
#include "table/width_mode.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

const std::string kRed = "\x1b[31m";
const std::string kGreen = "\x1b[32m";
const std::string kReset = "\x1b[0m";

std::vector<std::string> RateTexts() {
  return {"USD",    "725.89", "728.95", "719.47", "2025-11-04", "09:30:00",
          "100",    "HKD",    "93.46",  "93.83",  "92.71",      "JPY",
          "4.7612", "4.7985", "EUR",    "835.12", "841.05",     "809.30",
          "GBP",    "951.27", "958.01"};
}

std::vector<std::string> ChineseNames() {
  return {"美元",       "港币",       "日元",     "欧元",     "英镑",
          "澳大利亚元", "加拿大元",   "瑞士法郎", "新加坡元", "新西兰元",
          "瑞典克朗",   "丹麦克朗",   "挪威克朗", "泰国铢",   "韩国元",
          "澳门元",     "现汇买入价", "币种"};
}

std::vector<std::string> MixedTexts() {
  return {kRed + "美元USD" + kReset + " 725.89",
          kGreen + "港币HKD" + kReset + " 93.46",
          "日元JPY " + kRed + "4.7612" + kReset,
          kGreen + "欧元" + kReset + "EUR 835.12",
          kRed + "英镑GBP" + kReset + "±0.12%",
          "澳大利亚元AUD " + kGreen + "471.20" + kReset};
}

std::size_t CodePoints(const std::vector<std::string>& texts) {
  std::size_t count = 0;
  for (const std::string& text : texts) {
    for (std::size_t i = 0; i < text.size(); i += DecodeUtf8(text, i).length) {
      ++count;
    }
  }
  return count;
}

// Code points per second, and the time per text as `ns_per_text`.
void ReportRates(benchmark::State& state, std::size_t texts,
                 std::size_t code_points) {
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(code_points));
  state.counters["ns_per_text"] =
      benchmark::Counter(static_cast<double>(texts),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

// The visible code points of `text` as wchar_t, ended by L'\0'.
std::wstring Wide(const std::string& text) {
  const std::string visible = internal::StripEscapeSequences(text);
  std::wstring out;
  for (std::size_t i = 0; i < visible.size();) {
    const DecodedCodePoint d = DecodeUtf8(visible, i);
    out.push_back(static_cast<wchar_t>(d.code_point));
    i += d.length;
  }
  return out;
}

using TextSet = std::vector<std::string> (*)();

void BM_TextWidthUncached(benchmark::State& state, TextSet set) {
  const std::vector<std::string> texts = set();
  const WidthMode mode{false, false};
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const std::string& t : texts) {
      sum += internal::TextWidthUncached(t, mode);
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportRates(state, texts.size(), CodePoints(texts));
}

void BM_TextWidth(benchmark::State& state, TextSet set) {
  const std::vector<std::string> texts = set();
  for (const std::string& t : texts) {
    benchmark::DoNotOptimize(TextWidth(t));  // warm
  }
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const std::string& t : texts) {
      sum += TextWidth(t);
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportRates(state, texts.size(), CodePoints(texts));
}

// A lookup in a warm memo alone (hash, compare, lock, list update): what
// TextWidth pays for a text that holds escape sequences, and what it would pay
// for any other text if plain ones were not measured directly.
void BM_WidthMemoFind(benchmark::State& state, TextSet set) {
  const std::vector<std::string> texts = set();
  WidthMemo memo;
  for (const std::string& t : texts) {
    memo.Insert(0, t, internal::TextWidthUncached(t, WidthMode{false, false}));
  }
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const std::string& t : texts) {
      sum += memo.Find(0, t).value_or(0);
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportRates(state, texts.size(), CodePoints(texts));
}

void BM_Wcswidth(benchmark::State& state, TextSet set) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::wstring> texts;
  std::size_t code_points = 0;
  for (const std::string& t : set()) {
    texts.push_back(Wide(t));
    code_points += texts.back().size();
  }
  for (auto _ : state) {
    int sum = 0;
    for (const std::wstring& t : texts) {
      sum += wcswidth(t.c_str(), t.size());
    }
    benchmark::DoNotOptimize(sum);
  }
  ReportRates(state, texts.size(), code_points);
}

BENCHMARK_CAPTURE(BM_TextWidthUncached, rates, RateTexts);
BENCHMARK_CAPTURE(BM_TextWidth, rates, RateTexts);
BENCHMARK_CAPTURE(BM_WidthMemoFind, rates, RateTexts);
BENCHMARK_CAPTURE(BM_Wcswidth, rates, RateTexts);
BENCHMARK_CAPTURE(BM_TextWidthUncached, chinese_names, ChineseNames);
BENCHMARK_CAPTURE(BM_TextWidth, chinese_names, ChineseNames);
BENCHMARK_CAPTURE(BM_WidthMemoFind, chinese_names, ChineseNames);
BENCHMARK_CAPTURE(BM_Wcswidth, chinese_names, ChineseNames);
BENCHMARK_CAPTURE(BM_TextWidthUncached, mixed_colour, MixedTexts);
BENCHMARK_CAPTURE(BM_TextWidth, mixed_colour, MixedTexts);
BENCHMARK_CAPTURE(BM_WidthMemoFind, mixed_colour, MixedTexts);
BENCHMARK_CAPTURE(BM_Wcswidth, mixed_colour, MixedTexts);

}  // namespace
}  // namespace kelvara

BENCHMARK_MAIN();
