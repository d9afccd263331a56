// Display width of text in terminal columns.
//
// A text's width is the sum of the widths of its code points after terminal
// escape sequences are removed; there is no grapheme clustering. The width mode
// (East Asian ambiguous width, narrow box drawing, table/width_mode.h) is fixed
// by ChooseWidthMode() as the process starts, the tab width
// (table/tab_columns.h) on first need. Every text is measured afresh: the
// functions here keep no state of their own and may be called from several
// threads. Each makes a constant number of passes over its text, whatever
// the text holds: open escape sequences, invalid UTF-8, marks or tabs.
#ifndef KELVARA_TABLE_TEXT_WIDTH_H_
#define KELVARA_TABLE_TEXT_WIDTH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "table/width_mode.h"

namespace kelvara {

// The reset sequence that CutToWidth() appends after a cut through coloured
// text.
inline constexpr std::string_view kResetSequence = "\x1b[0m";

// Width of `text` in columns. Control sequences (ESC "[" ...) and operating
// system commands (ESC "]" ... BEL or ESC "\") are not counted; each
// undecodable byte counts as one U+FFFD. A text of one byte below 0x80 counts 1
// (a lone line feed or ESC too), except a lone tab, which counts the tab width.
std::size_t TextWidth(std::string_view text);

// Width of one code point under the process-wide width mode: 0, 1, 2, or the
// tab width for a tab. Total: any char32_t.
int CodePointWidth(char32_t c);

// What CellLineWidth returns for a text that holds a tab or a line feed.
inline constexpr std::size_t kHoldsTabOrLineFeed = static_cast<std::size_t>(-1);

// TextWidth(text) for a text that can be one cell line as it is: one that
// holds no tab and no line feed; kHoldsTabOrLineFeed for any other text (a
// lone line feed too), which must be expanded and split first. Printable
// ASCII and UTF-8 without ESC are read once; a text with ESC a constant number
// of times, as TextWidth reads it.
std::size_t CellLineWidth(std::string_view text);

// The longest leading part of `text` that fits into `width` columns, each
// escape sequence (told by CutToWidth's rules, internal::EscapeRules::kCut)
// copied whole or not at all. Whether kResetSequence follows:
//   - a text of no width (such as "\x1b[31m" alone) comes back whole, with
//     no reset;
//   - a text that fits comes back whole, with a reset when it holds an ESC
//     byte anywhere: "a\x1b" "b" gets one though it holds no sequence;
//   - a text that is cut gets a reset when the part kept holds a whole escape
//     sequence, or when `text` holds ESC "[" and the part kept ends, after at
//     least one column, in a sequence that stays open to the end of `text`.
// A reset is never doubled: a result that ends with one gets no other. The
// result can be one column narrower than `width` when a wide character does
// not fit; the caller fills the gap. A width below 1 gives the empty text.
std::string CutToWidth(std::string_view text, std::ptrdiff_t width);

// True when every byte of `text` is in 0x20..0x7E (printable ASCII), so that
// its width is its length and it holds no tab, line feed or ESC. Fast enough to
// call before any other test.
bool IsPrintableAscii(std::string_view text);

namespace internal {

// TextWidth() under `mode` rather than the process-wide width mode.
std::size_t TextWidthIn(std::string_view text, WidthMode mode);

// CodePointWidth() under `mode`.
int CodePointWidthIn(char32_t c, WidthMode mode);

// `text` with every control sequence and operating system command deleted.
std::string StripEscapeSequences(std::string_view text);

// The two rule sets by which escape sequences are told from text.
enum class EscapeRules {
  // TextWidth's: ESC "[" [0-?]* [ -/]* [@-~], and ESC "]" up to the first BEL
  // or ESC "\" with no line feed before it, are sequences. Any other ESC,
  // and a sequence that does not end, is text (ESC counts no width).
  kMeasure,
  // CutToWidth's walk: every ESC opens a sequence. ESC "[" ends at the first
  // byte in 0x40..0x7E after the "["; ESC "]" at the first BEL or ESC "\",
  // line feeds included; an ESC inside ESC "]" belongs to it. Any other ESC
  // opens a sequence that never ends: the next ESC drops it unfinished.
  kCut,
};

struct EscapeToken {
  enum class Kind {
    kText,      // visible text: measured, or walked code point by code point
    kSequence,  // a whole escape sequence: no width, copied whole by a cut
    kDropped,   // kCut only: a sequence that the next ESC cut short
    kOpen,      // kCut only: a sequence still open where the text ends
  };
  Kind kind;
  std::string_view bytes;  // a part of the tokenized text
};

// Splits a text into EscapeTokens under one rule set, in a single pass: the
// tokens cover the text in order, with no gap, and no byte is looked at more
// than a constant number of times, however many sequences never end. The
// decisions look at ASCII bytes only, which a UTF-8 sequence never contains, so
// a token never splits a code point. Not thread-safe; views `text`, which must
// outlive it.
class EscapeTokenizer {
 public:
  EscapeTokenizer(std::string_view text, EscapeRules rules)
      : text_(text), rules_(rules) {}

  // The next token; false at the end of the text.
  bool Next(EscapeToken& token);

 private:
  // End of the sequence that the ESC at `pos` opens under kMeasure, or 0.
  std::size_t MeasuredSequenceEnd(std::size_t pos);
  // The token that the ESC at `pos` opens under kCut.
  EscapeToken CutSequence(std::size_t pos) const;
  // End of the operating system command whose body starts at `pos`: past its
  // BEL or ESC "\", or 0. With `stop_at_line_feed`, `*stop` is set to the
  // line feed or the end of the text when there is no such end.
  std::size_t CommandEnd(std::size_t pos, bool stop_at_line_feed,
                         std::size_t* stop) const;

  std::string_view text_;
  EscapeRules rules_;
  std::size_t pos_ = 0;
  // kMeasure: a sequence found by the last search for the end of a text token,
  // which the next call returns.
  std::size_t found_at_ = 0;
  std::size_t found_end_ = 0;
  // kMeasure: no ESC "]" that starts before this offset has an end, because a
  // search has passed the line feed or the end of the text that stops it.
  std::size_t commands_fail_before_ = 0;
};

}  // namespace internal
}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_WIDTH_H_
