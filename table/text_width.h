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

#include "table/escape_tokenizer.h"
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
// lone line feed too), which must be expanded and split first. A text without
// ESC is measured and searched in one pass (printable ASCII eight bytes at a
// time); a text with ESC a constant number of times, as TextWidth reads it.
// When `holds_esc` is not null, it is set to whether a text that can be one
// cell line holds the byte ESC, learnt on the way.
std::size_t CellLineWidth(std::string_view text, bool* holds_esc = nullptr);

// `text` cut to `width` columns: its leading code points while they fit, the
// code points of no width directly after them too, each escape sequence (told
// by CutToWidth's rules, internal::EscapeRules::kCut) copied whole or not at
// all. A text that fits comes back byte for byte; in a text that is cut, each
// undecodable byte of the part kept, inside escape sequences too, is written
// as U+FFFD, which measures as the byte did, so a cut text is well-formed
// UTF-8. Whether kResetSequence follows:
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

}  // namespace internal
}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_WIDTH_H_
