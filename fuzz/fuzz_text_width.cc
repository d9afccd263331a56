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
// The removal of terminal controls is checked under both kinds of kept
// sequences: it never grows the text, leaves a text without the bytes it looks
// at alone, takes nothing more from its own output, and leaves none of what it
// removes (told by a reader of its own here); a table cell's every line
// measures as before under every mode. A log line's lines are not measured: a
// CR it keeps before a line feed may be a line's one byte, which counts a
// column alone.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "table/tab_columns.h"
#include "table/terminal_controls.h"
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

// True when `sequence`, a whole sequence of the measuring rules, is one that
// the removal keeps under `kept`.
bool IsKeptForm(std::string_view sequence, KeptEscapes kept) {
  if (kept == KeptEscapes::kNone) {
    return false;
  }
  if (sequence[1] == '[') {
    const std::string_view params = sequence.substr(2, sequence.size() - 3);
    return sequence.back() == 'm' &&
           params.find_first_not_of("0123456789:;") == std::string_view::npos;
  }
  if (!sequence.starts_with("\x1b]8;")) {
    return false;
  }
  const std::size_t end = sequence.size() - (sequence.back() == '\a' ? 1 : 2);
  for (std::size_t i = 4; i < end; ++i) {
    const auto b = static_cast<unsigned char>(sequence[i]);
    const auto next =
        i + 1 < end ? static_cast<unsigned char>(sequence[i + 1]) : 0;
    const bool c1 = b == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (b < 0x20 || b == 0x7F || c1) {
      return false;
    }
  }
  return true;
}

// Checks that `out` holds nothing the removal takes away: no sequence but a
// kept one, and in the text outside them no ESC, no C0 control but tab and
// line feed (and a CR before a line feed in a log line), no DEL and no C1
// control, the text read as one stream as the width rules read it.
void CheckHoldsNoControl(std::string_view out, KeptEscapes kept) {
  internal::EscapeTokenizer tokens(out, internal::EscapeRules::kMeasure);
  internal::EscapeToken token{};
  std::string visible;
  while (tokens.Next(token)) {
    if (token.kind == internal::EscapeToken::Kind::kText) {
      visible.append(token.bytes);
    } else {
      FUZZ_CHECK(IsKeptForm(token.bytes, kept));
    }
  }
  for (std::size_t i = 0; i < visible.size();) {
    const DecodedCodePoint d = DecodeUtf8(visible, i);
    const char32_t c = d.valid ? d.code_point : 0xFFFD;
    const bool crlf = kept == KeptEscapes::kNone && c == U'\r' &&
                      i + 1 < visible.size() && visible[i + 1] == '\n';
    FUZZ_CHECK(c == U'\t' || c == U'\n' || crlf || c >= 0xA0 ||
               (c >= 0x20 && c < 0x7F));
    i += d.length;
  }
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t feed = text.find('\n');
    lines.push_back(text.substr(0, feed));
    if (feed == std::string_view::npos) {
      return lines;
    }
    text.remove_prefix(feed + 1);
  }
}

void CheckRemoval(std::string_view text, KeptEscapes kept) {
  std::string out(text);
  RemoveTerminalControls(out, kept);
  FUZZ_CHECK(out.size() <= text.size());
  if (!MayHoldTerminalControls(text)) {
    FUZZ_CHECK(out == text);
  }
  std::string again = out;
  RemoveTerminalControls(again, kept);
  FUZZ_CHECK(again == out);
  CheckHoldsNoControl(out, kept);
  if (kept == KeptEscapes::kNone) {
    return;
  }
  const std::vector<std::string_view> before = Lines(text);
  const std::vector<std::string_view> after = Lines(out);
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t n = 0; n < before.size(); ++n) {
    for (const WidthMode& mode : kModes) {
      FUZZ_CHECK(internal::TextWidthIn(before[n], mode) ==
                 internal::TextWidthIn(after[n], mode));
    }
  }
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
  CheckRemoval(text, KeptEscapes::kColourAndLinks);
  CheckRemoval(text, KeptEscapes::kNone);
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
