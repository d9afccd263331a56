/*
 * Checks that terminal controls are taken out of text without changing the measured width of its
 * lines, and that the quick scan reports the bytes the removal must look at. Each removal case
 * goes through ExpectRemoval, which compares the resulting text and measures it line by line
 * before and after. One table of cases keeps colour and links, as for cells; the other keeps no
 * escape sequence, as for log lines. The expected widths rest on the width mode that a scoped
 * object sets, so it must be alive before the cases run.
 */
#include "table/terminal_controls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/tab_columns.h"
#include "table/text_width.h"
#include "table/width_mode.h"

namespace kelvara {
namespace {

const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";
const std::string kTrueColour = "\x1b[38:2::255:0:0m";
const std::string kLinkOpen = "\x1b]8;;https://example.com\x1b\\";
const std::string kLinkOpenBel = "\x1b]8;id=1;https://example.com\x07";
const std::string kLinkClose = "\x1b]8;;\x1b\\";
const std::string kClipboard = "\x1b]52;c;ZWNobyBoaQ==\x07";
const std::string kTitle = "\x1b]0;owned\x07";
const std::string kClearScreen = "\x1b[2J\x1b[H";
const std::string kCsi8Bit = "\xc2\x9b";   // U+009B
const std::string kNextLine = "\xc2\x85";  // U+0085
const WidthMode kNarrow{false, false};

struct Case {
  const char* name;
  std::string text;
  std::string want;
  // The width of each line, before and after alike.
  std::vector<std::size_t> widths;
};

// Gives one entry more than there are line feeds: "a\n" yields 1 and then 0 for the empty last
// line, so a case has to list that 0 too.
std::vector<std::size_t> LineWidths(std::string_view text) {
  std::vector<std::size_t> widths;
  for (;;) {
    const std::size_t feed = text.find('\n');
    widths.push_back(TextWidth(text.substr(0, feed)));
    if (feed == std::string_view::npos) {
      return widths;
    }
    text.remove_prefix(feed + 1);
  }
}

void ExpectRemoval(const Case& c, KeptEscapes kept) {
  SCOPED_TRACE(c.name);
  std::string text = c.text;
  RemoveTerminalControls(text, kept);
  EXPECT_EQ(text, c.want);
  // Both texts are held against the same widths, so a layout worked out from the original still
  // fits the cleaned text.
  EXPECT_EQ(LineWidths(c.text), c.widths);
  EXPECT_EQ(LineWidths(text), c.widths);
}

TEST(RemoveTerminalControls, KeepsColourAndLinksInCellsAndRemovesTheRest) {
  const ScopedWidthModeForTesting mode(kNarrow);
  const ScopedTabColumnsForTesting tabs(8);
  // Where dropping bytes would change a width, a byte takes their place. A line of one control
  // byte counts one column, so a lone CR becomes a space. E4 01 B8 AD counts 3, one for each
  // undecodable byte; without the 01 the rest would join into one character of 2 columns, so E4
  // turns into FF. With ESC [2J in the middle, the measured width is already 2, so there the bytes
  // may join.
  const Case cases[] = {
      // Kept as they are.
      {"plain text", "美元 USD 710.52", "美元 USD 710.52", {15}},
      {"SGR colour", kRed + "USD" + kReset, kRed + "USD" + kReset, {3}},
      {"SGR with colons", kTrueColour + "x", kTrueColour + "x", {1}},
      {"OSC 8 ended by ESC \\",
       kLinkOpen + "USD" + kLinkClose,
       kLinkOpen + "USD" + kLinkClose,
       {3}},
      {"OSC 8 ended by BEL", kLinkOpenBel + "USD", kLinkOpenBel + "USD", {3}},
      {"tab and line feed", "a\tb\nc", "a\tb\nc", {10, 1}},
      {"U+00A0 starts with C2", "a\xc2\xa0z", "a\xc2\xa0z", {3}},
      {"C2 at the end", "a\xc2", "a\xc2", {2}},
      // Recognised sequences removed whole.
      {"OSC 52 clipboard", "a" + kClipboard + "b", "ab", {2}},
      {"OSC 0 window title", kTitle + "USD", "USD", {3}},
      {"clear screen, cursor home", kClearScreen + "USD", "USD", {3}},
      {"CSI with another final byte", "a\x1b[6nb", "ab", {2}},
      {"m with a private marker", "a\x1b[>4;2mb", "ab", {2}},
      {"m after an intermediate byte", "a\x1b[1 mb", "ab", {2}},
      {"OSC 8 holding a CSI", "a\x1b]8;;x\x1b[2J\x07z", "az", {2}},
      {"OSC 8 holding a C1 control", "a\x1b]8;;x\xc2\x9c\x07z", "az", {2}},
      {"OSC 8 holding a CR", "a\x1b]8;;x\ry\x07z", "az", {2}},
      // The ESC of a sequence the width rules do not recognise.
      {"lone ESC", "a\x1b", "a", {1}},
      {"ESC ( B", "\x1b(Bab", "(Bab", {4}},
      {"unterminated OSC", "\x1b]0;t", "]0;t", {4}},
      {"unterminated CSI", "a\x1b[31", "a[31", {4}},
      {"OSC cut by a line feed", "\x1b]0;t\n\x07", "]0;t\n ", {4, 1}},
      // Controls.
      {"bare CR", "12\r34", "1234", {4}},
      {"BEL, BS, DEL and NUL", std::string("a\x07\x08\x7f\0b", 6), "ab", {2}},
      {"C1 U+009B", "a" + kCsi8Bit + "2Jb", "a2Jb", {4}},
      {"C1 U+0085", "a" + kNextLine + "b", "ab", {2}},
      {"C1 split by a removed CSI",
       "a\xc2" + kClearScreen + "\x9b" + "b",
       "ab",
       {2}},
      {"C1 split by a kept SGR",
       "a\xc2" + kRed + "\x9b" + "b",
       "a" + kRed + "b",
       {2}},
      {"CR LF", "a\r\nb", "a\nb", {1, 1}},
      // A line of one control byte counts a column, and so does a space.
      {"lone CR", "\r", " ", {1}},
      {"lone BEL line", "a\n\x07\nb", "a\n \nb", {1, 1, 1}},
      {"lone ESC line", "\x1b\n", " \n", {1, 0}},
      {"lone C1 line counts 0", "a\n" + kNextLine, "a\n", {1, 0}},
      // A removal never joins undecodable bytes into a code point.
      {"lead cut by a control", "\xe4\x01\xb8\xad", "\xff\xb8\xad", {3}},
      {"lead cut by ESC, then SGR",
       "\xe4\x1b" + kRed + "\xb8\xad",
       "\xff" + kRed + "\xb8\xad",
       {3}},
      {"lead and continuation cut by C1",
       "\xf0\x9f" + kNextLine + "\x98\x80",
       "\xff\x9f\x98\x80",
       {4}},
      {"a whole character before the control",
       "\xe4\xb8\xad\x01\x80",
       "\xe4\xb8\xad\x80",
       {3}},
      {"joined through a removed CSI, as measured",
       "\xe4\x1b[2J\xb8\xad",
       "\xe4\xb8\xad",
       {2}},
  };
  // Joining could also create a control: C2 and 9B parted by a sequence would meet as U+009B once
  // it is gone, so both bytes are removed, even when the sequence between them is a colour that
  // stays. An ESC that starts no recognised sequence goes alone: ESC [31 without a final byte
  // leaves [31 as text.
  for (const Case& c : cases) {
    ExpectRemoval(c, KeptEscapes::kColourAndLinks);
  }
}

TEST(RemoveTerminalControls, KeepsNoSequenceInLogLinesButLineEnds) {
  const ScopedWidthModeForTesting mode(kNarrow);
  // A CR stays here when a line feed follows it directly in the text as given. In CR CR LF the
  // first goes and the second stays; in CR, colour, LF the CR goes, though removing the colour
  // would bring the two together. For cells, the CR of a CR LF is dropped too.
  const Case cases[] = {
      {"SGR", kRed + "USD" + kReset, "USD", {3}},
      {"OSC 8", kLinkOpen + "USD" + kLinkClose, "USD", {3}},
      {"OSC 52 clipboard", "a" + kClipboard + "b", "ab", {2}},
      {"CR LF stays", "a\r\nb\n", "a\r\nb\n", {1, 1, 0}},
      {"bare CR", "a\rb", "ab", {2}},
      {"CR before CR LF", "a\r\r\nb", "a\r\nb", {1, 1}},
      {"CR LF split by a sequence", "a\r" + kRed + "\nb", "a\nb", {1, 1}},
      {"redirect location with ESC and BEL",
       "bad redirect location \"https://x/\x1b]0;owned\x07 y\"",
       "bad redirect location \"https://x/ y\"",
       {36}},
      {"body with DEL, C1 and a bare CR",
       "body is {\"a\":\"x\x7f" + kCsi8Bit + "\"}\r{}",
       "body is {\"a\":\"x\"}{}",
       {19}},
  };
  for (const Case& c : cases) {
    ExpectRemoval(c, KeptEscapes::kNone);
  }
}

TEST(MayHoldTerminalControls, FindsEveryByteTheRemovalLooksAtAnywhere) {
  struct ByteCase {
    const char* name;
    char byte;
    bool want;
  };
  // A yes may be a false alarm, but a no must be right: C2 is reported although it also begins
  // characters such as U+00A0, which the removal leaves alone. 80 and 9B by themselves are not
  // reported, since they occur as later bytes of ordinary UTF-8 text, and a C1 control in UTF-8
  // has C2 in front.
  const ByteCase cases[] = {
      {"NUL", '\0', true},   {"unit separator", '\x1f', true},
      {"ESC", '\x1b', true}, {"DEL", '\x7f', true},
      {"C2", '\xc2', true},  {"space", ' ', false},
      {"tilde", '~', false}, {"C3", '\xc3', false},
      {"80", '\x80', false}, {"9B alone", '\x9b', false},
      {"FF", '\xff', false}, {"C1 lead minus one", '\xc1', false},
  };
  for (const ByteCase& c : cases) {
    // Every position of every length up to two words and a bit: the short
    // texts, a word, and a last word that overlaps the one before it.
    for (std::size_t size = 1; size <= 19; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at) +
                     " of " + std::to_string(size));
        // The filler is a byte that is not reported itself, so the one under test alone decides
        // the answer. The largest size, 19, is two words of 8 bytes and 3 more.
        std::string text(size, 'a');
        text[at] = c.byte;
        EXPECT_EQ(MayHoldTerminalControls(text), c.want);
      }
    }
  }
  EXPECT_FALSE(MayHoldTerminalControls(""));
  EXPECT_FALSE(MayHoldTerminalControls("美元 USD 710.52 2026-12-16 10:30:00"));
}

}  // namespace
}  // namespace kelvara
