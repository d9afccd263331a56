// Fuzzes TextWidth and CutToWidth with the whole input as the text, under every
// width mode (cuts under one of them) and a range of widths. It checks only
// what the measuring and cutting rules promise for any text:
// - TextWidth's fast path for plain ASCII agrees with the full measurement
//   under the process-wide width mode;
// - a negative or zero width cuts to the empty text;
// - a cut of a valid UTF-8 text is valid UTF-8 (no code point is split);
// - for a text without ESC: a text that fits comes back unchanged; otherwise
//   the cut is the longest run of leading code points that fits, each
//   undecodable byte written as U+FFFD (so a prefix of a valid text), and it
//   never measures more than asked.
// Escape sequences may make a cut measure more or be no prefix (they are
// copied whole, and a reset sequence may follow), so texts with ESC are only
// checked for their width, for UTF-8 validity and for ending at all.
// The escape tokenizer is checked under both rule sets: its tokens cover the
// text in order with no gap; under the measuring rules only text and whole
// sequences occur, and no two texts follow each other; under the cutting rules
// a text holds no ESC and every other token begins with one.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/width_mode.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

constexpr WidthMode kModes[] = {
    {.ambiguousWide = false, .narrowBoxDrawing = false},
    {.ambiguousWide = true, .narrowBoxDrawing = false},
    {.ambiguousWide = true, .narrowBoxDrawing = true},
    // Not chosen by the environment, but the rules hold for it as well.
    {.ambiguousWide = false, .narrowBoxDrawing = true},
};

// Widths tried besides half the text's own width and those around it.
constexpr std::ptrdiff_t kSmallWidths[] = {-1, 0, 1, 2, 3};

// Checks a cut of `text` (which holds no ESC) that did not keep it whole: it
// must be the longest run of leading code points whose widths add up to at
// most `width`, undecodable bytes written as U+FFFD.
void CheckCutWithoutEscapes(std::string_view text, std::ptrdiff_t width,
                            WidthMode mode, const std::string& cut) {
  constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
  const auto limit = static_cast<std::size_t>(width);
  std::string expected;
  std::size_t sum = 0;
  std::size_t i = 0;
  while (i < text.size() && expected.size() < cut.size()) {
    const DecodedCodePoint d = DecodeUtf8(text, i);
    expected.append(d.valid ? text.substr(i, d.length) : kReplacementUtf8);
    sum += static_cast<std::size_t>(
        internal::CodePointWidthIn(d.code_point, mode));
    i += d.length;
  }
  FUZZ_CHECK(expected == cut);  // else a code point was split or changed
  FUZZ_CHECK(sum <= limit);
  FUZZ_CHECK(TextWidth(cut) <= limit);
  // The cut is the longest that fits: the next code point does not.
  FUZZ_CHECK(i < text.size());
  const DecodedCodePoint next = DecodeUtf8(text, i);
  FUZZ_CHECK(sum + static_cast<std::size_t>(
                       internal::CodePointWidthIn(next.code_point, mode)) >
             limit);
}

void CheckTokens(std::string_view text, internal::EscapeRules rules) {
  using Kind = internal::EscapeToken::Kind;
  internal::EscapeTokenizer tokens(text, rules);
  internal::EscapeToken token{};
  std::size_t pos = 0;
  bool after_text = false;
  while (tokens.Next(token)) {
    FUZZ_CHECK(!token.bytes.empty());
    FUZZ_CHECK(token.bytes.data() == text.data() + pos);
    pos += token.bytes.size();
    const bool is_text = token.kind == Kind::kText;
    if (rules == internal::EscapeRules::kMeasure) {
      FUZZ_CHECK(is_text || token.kind == Kind::kSequence);
      FUZZ_CHECK(!(is_text && after_text));
    } else if (is_text) {
      FUZZ_CHECK(token.bytes.find('\x1b') == std::string_view::npos);
    } else {
      FUZZ_CHECK(token.bytes[0] == '\x1b');
    }
    after_text = is_text;
  }
  FUZZ_CHECK(pos == text.size());
}

void CheckCut(std::string_view text, std::size_t total, bool has_esc,
              bool valid_utf8, std::ptrdiff_t width, WidthMode mode) {
  const std::string cut = CutToWidth(text, width);
  if (width <= 0) {
    FUZZ_CHECK(cut.empty());
    return;
  }
  if (valid_utf8) {
    FUZZ_CHECK(IsValidUtf8(cut));
  }
  if (has_esc) {
    return;
  }
  if (total <= static_cast<std::size_t>(width)) {
    FUZZ_CHECK(cut == text);
    return;
  }
  CheckCutWithoutEscapes(text, width, mode, cut);
}

}  // namespace
}  // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kelvara;
  // A fixed tab width, so no input depends on the working directory.
  static const ScopedTabColumnsForTesting tab_columns(8);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool has_esc = text.find('\x1b') != std::string_view::npos;
  const bool valid_utf8 = IsValidUtf8(text);
  CheckTokens(text, internal::EscapeRules::kMeasure);
  CheckTokens(text, internal::EscapeRules::kCut);
  // Every mode in turn, so a width kept from one mode would show in another.
  for (const WidthMode& mode : kModes) {
    const ScopedWidthModeForTesting scoped_mode(mode);
    FUZZ_CHECK(TextWidth(text) == internal::TextWidthIn(text, mode));
  }
  // Cutting is checked under one mode, which the input's length picks, to keep
  // the runs fast.
  const WidthMode mode = kModes[size % std::size(kModes)];
  const ScopedWidthModeForTesting scoped_mode(mode);
  const std::size_t total = TextWidth(text);
  const auto t = static_cast<std::ptrdiff_t>(total);
  for (const std::ptrdiff_t w : kSmallWidths) {
    CheckCut(text, total, has_esc, valid_utf8, w, mode);
  }
  for (const std::ptrdiff_t w : {t / 2, t - 1, t, t + 1}) {
    CheckCut(text, total, has_esc, valid_utf8, w, mode);
  }
  return 0;
}
