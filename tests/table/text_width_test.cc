/*
 * Pins down how many columns a UTF-8 text takes, how escape sequences are split off from it, and
 * where it is cut to fit a width. Table-driven tests name their cases through SCOPED_TRACE, while
 * the looping tests compare the fast paths with a slower answer or a computed sum. Width mode and
 * tab columns are ambient settings that scoped objects install for a test or a block; the internal
 * functions ending in In take the mode as an argument but still read the ambient tab columns.
 * Expected widths therefore hold only while the matching scoped objects are alive.
 */
#include "table/text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "table/tab_columns.h"
#include "table/width_mode.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

const std::string kEsc = "\x1b";
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";
// Opening and closing are the same command, once with an address and once with an empty one. Both
// end in ESC and a backslash, the two-byte alternative to the BEL used in other cases.
const std::string kLinkOpen = "\x1b]8;;https://example.com\x1b\\";
const std::string kLinkClose = "\x1b]8;;\x1b\\";
// The first flag turns East Asian mode on; the second keeps box drawing narrow within it. U+2500
// thus measures 1, 2 and 1 under these three modes.
const WidthMode kNarrow{false, false};
const WidthMode kEastAsian{true, false};
const WidthMode kEastAsianNarrowBoxes{true, true};

struct WidthCase {
  const char* name;
  std::string text;
  std::size_t narrow;      // width with East Asian mode off
  std::size_t east_asian;  // width in East Asian mode
};

// Checks a case through both routes: TextWidth, which picks up the ambient mode, and TextWidthIn,
// which is handed one. The blocks end the first scoped mode before the second is installed. The
// last two checks run with neither in place, so they also show that the argument decides.
void ExpectWidths(const WidthCase& c) {
  SCOPED_TRACE(c.name);
  {
    ScopedWidthModeForTesting mode(kNarrow);
    EXPECT_EQ(TextWidth(c.text), c.narrow);
  }
  {
    ScopedWidthModeForTesting mode(kEastAsian);
    EXPECT_EQ(TextWidth(c.text), c.east_asian);
  }
  EXPECT_EQ(internal::TextWidthIn(c.text, kNarrow), c.narrow);
  EXPECT_EQ(internal::TextWidthIn(c.text, kEastAsian), c.east_asian);
}

TEST(TextWidth, MeasuresSingleBytesEmptyTextAndControls) {
  // A tab adds this full number of columns wherever it stands, rather than advancing to a stop:
  // "a\tb" is 1 + 8 + 1 = 10.
  ScopedTabColumnsForTesting tabs(8);
  // A text of exactly one byte measures at least 1, even for a control that counts 0 in longer
  // text: a lone DEL gives 1, yet "a" with DEL also gives 1. The C1 control is two bytes long, so
  // that rule does not reach it. Bytes that do not decode count one column each, which makes an
  // encoded surrogate 3. Texts holding NUL are built with an explicit length, because construction
  // from a plain literal would stop at the NUL.
  const WidthCase cases[] = {
      {"empty", "", 0, 0},
      {"letter", "a", 1, 1},
      {"lone line feed", "\n", 1, 1},
      {"lone carriage return", "\r", 1, 1},
      {"lone ESC", kEsc, 1, 1},
      {"lone NUL", std::string(1, '\0'), 1, 1},
      {"lone DEL", "\x7f", 1, 1},
      {"lone tab", "\t", 8, 8},
      {"a tab b", "a\tb", 10, 10},
      {"a line feed b", "a\nb", 2, 2},
      {"DEL inside", "a\x7f", 1, 1},
      {"NUL inside", std::string("a\0b", 3), 2, 2},
      {"lone byte FF", "\xff", 1, 1},
      {"truncated sequence", "\xe5\xb8", 2, 2},
      {"encoded surrogate", "\xed\xa0\x80", 3, 3},
      {"C1 control", "\xc2\x85", 0, 0},
  };
  for (const WidthCase& c : cases) {
    ExpectWidths(c);
  }
}

TEST(TextWidth, CountsWideAmbiguousAndZeroWidthCodePoints) {
  // Widths are summed per code point, not per visible cluster: the ZWJ sequence is 2 + 0 + 2 + 0 +
  // 2 = 6 and the jamo pair 2 + 1 = 3. Where the two numbers differ, the text holds ambiguous
  // characters, which go from 1 to 2 in East Asian mode. Wide and zero-width characters keep their
  // width in both modes.
  const WidthCase cases[] = {
      {"currency header", "币种", 4, 4},
      {"bid header", "现汇买入价", 10, 10},
      {"name and code", "美元USD", 7, 7},
      {"fullwidth punctuation", "（）", 4, 4},
      {"lone combining acute", "\u0301", 0, 0},
      {"e and combining acute", "e\u0301", 1, 1},
      {"precomposed e acute", "\u00e9", 1, 2},
      {"plus-minus", "\u00b1", 1, 2},
      {"multiplication sign", "\u00d7", 1, 2},
      {"middle dot, em dash, ellipsis, degree", "\u00b7\u2014\u2026\u00b0", 4,
       8},
      {"Greek and Cyrillic", "\u03b1\u0436", 2, 4},
      {"yen", "\u00a5", 1, 1},
      {"fullwidth yen", "\uffe5", 2, 2},
      {"replacement character", "\ufffd", 1, 1},
      {"box drawing", "\u2500", 1, 2},
      {"heart and VS16", "\u2764\ufe0f", 1, 1},
      {"emoji", "\U0001F600", 2, 2},
      {"flag", "\U0001F1E8\U0001F1F3", 4, 4},
      {"ZWJ sequence", "\U0001F468\u200d\U0001F469\u200d\U0001F467", 6, 6},
      {"keycap", "1\ufe0f\u20e3", 1, 1},
      {"conjoining jamo", "\u1100\u1161", 3, 3},
      {"wide nonspacing mark", "\u302a", 0, 0},
      {"mark new after 15.0", "\u0897", 1, 1},
      {"soft hyphen", "a\u00adb", 2, 2},
      {"private use", "\ue000", 1, 2},
  };
  for (const WidthCase& c : cases) {
    ExpectWidths(c);
  }
}

TEST(TextWidth, IgnoresControlSequencesAndOperatingSystemCommands) {
  // Only a complete sequence disappears. In an incomplete one the ESC counts 0 and the rest counts
  // as text, so ESC "[31" gives 3. Sequences are taken out before decoding: E4, reset, B8 AD
  // closes up to one ideograph of width 2, where counting the pieces apart would give 3. A line
  // feed ends the search for a command's terminator, but a later command can still be complete.
  // Some literals are split after a hex escape, since the escape would otherwise swallow following
  // hex digits.
  const WidthCase cases[] = {
      {"coloured ideograph", kRed + "红" + kReset, 2, 2},
      {"reset alone", kReset, 0, 0},
      {"charset designation is not a sequence", kEsc + "(B", 2, 2},
      {"unterminated command", kEsc + "]8;;x", 5, 5},
      {"hyperlink", kLinkOpen + "link" + kLinkClose, 4, 4},
      {"command ended by BEL", kEsc + "]0;title\x07" + "ab", 2, 2},
      {"command cut by line feed", kEsc + "]0;a\nb\x07", 5, 5},
      {"sequence without final byte", kEsc + "[31", 3, 3},
      {"intermediate bytes", kEsc + "[1 q" + "x", 1, 1},
      {"parameters after intermediates", kEsc + "[ 1q", 4, 4},
      {"sequences back to back", kRed + kReset + kRed + "ab" + kReset, 2, 2},
      {"ESC ESC [ m", kEsc + kEsc + "[m", 0, 0},
      {"C1 CSI is no sequence start",
       "\xc2\x9b"
       "31m",
       3, 3},
      {"bytes joined by a deletion", "\xe4" + kReset + "\xb8\xad", 2, 2},
      {"open commands", kEsc + "]" + kEsc + "]" + kEsc + "]", 3, 3},
      {"open commands, then a terminator", kEsc + "]" + kEsc + "]\x07", 0, 0},
      {"a line feed stops the open commands before it only",
       kEsc + "]" + kEsc + "]\n" + kEsc + "]" + kEsc + "]\x07", 2, 2},
  };
  for (const WidthCase& c : cases) {
    ExpectWidths(c);
  }
}

// Printable ASCII is recognised several bytes at a time; one byte just outside
// 0x20..0x7E at any place of a text of any length must still be seen, and
// such a text must measure as the full algorithm says.
TEST(IsPrintableAscii, FindsOneOutsideByteAtEveryPlace) {
  ScopedTabColumnsForTesting tabs(4);
  // 0x1f and 0x7f are the direct neighbours of the accepted range; the values from 0x80 up have
  // the high bit set, which a test made on whole words must not lose.
  const unsigned char outside[] = {0x00, 0x09, 0x0a, 0x1b, 0x1f,
                                   0x7f, 0x80, 0xc3, 0xe5, 0xff};
  // For an eight-byte step, lengths up to 24 cover as many as three full steps and every possible
  // remainder.
  for (std::size_t size = 1; size <= 24; ++size) {
    const std::string plain(size, '~');
    EXPECT_TRUE(IsPrintableAscii(plain)) << size;
    EXPECT_TRUE(IsPrintableAscii(std::string(size, ' '))) << size;
    for (std::size_t place = 0; place < size; ++place) {
      for (const unsigned char b : outside) {
        std::string text = plain;
        text[place] = static_cast<char>(b);
        SCOPED_TRACE(testing::Message() << "size " << size << " place " << place
                                        << " byte " << unsigned{b});
        EXPECT_FALSE(IsPrintableAscii(text));
        // No width mode is installed here, so the current one is passed on to make both sides
        // measure under the same rules.
        EXPECT_EQ(TextWidth(text),
                  internal::TextWidthIn(text, CurrentWidthMode()));
      }
    }
  }
  // Empty text has no byte outside the range, so the answer is true.
  EXPECT_TRUE(IsPrintableAscii(""));
}

// Printable ASCII is counted eight bytes at a time: one byte of another kind
// at any place of a run must still count as its own width.
TEST(TextWidth, CountsOneOtherByteAtEveryPlaceOfAnAsciiRun) {
  ScopedWidthModeForTesting mode(kNarrow);
  ScopedTabColumnsForTesting tabs(4);
  const struct {
    const char* name;
    std::string byte;
    std::size_t width;
  } others[] = {
      {"control", "\x01", 0}, {"delete", "\x7f", 0},
      {"tab", "\t", 4},       {"undecodable", "\xff", 1},
      {"ideograph", "中", 2}, {"combining mark", "\u0301", 0},
  };
  // Starts at 1 because a control byte standing alone would measure 1 by the one-byte rule, not
  // the 0 listed above.
  for (std::size_t size = 1; size <= 20; ++size) {
    // The upper bound is inclusive, so the other byte is also tried after the last letter.
    for (std::size_t place = 0; place <= size; ++place) {
      for (const auto& other : others) {
        const std::string text = std::string(place, 'a') + other.byte +
                                 std::string(size - place, 'z');
        SCOPED_TRACE(testing::Message()
                     << other.name << " after " << place << " of " << size);
        // The ASCII bytes contribute one column each. With size 20, place 8 and the ideograph,
        // that is 8 + 2 + 12 = 22.
        EXPECT_EQ(TextWidth(text), size + other.width);
      }
    }
  }
}

TEST(CellLineWidth, MeasuresTextsThatCanBeOneCellLineAndRefusesTheRest) {
  ScopedWidthModeForTesting mode(kNarrow);
  ScopedTabColumnsForTesting tabs(4);
  // A tab or line feed yields the marker value instead of a width, wherever it stands. This holds
  // even inside a complete command, whose bytes would otherwise count nothing, so callers must
  // compare with the marker before using the result as a number. Other controls are still
  // measured, as the lone ESC and the lone 0x01 show.
  const struct {
    const char* name;
    std::string text;
    std::size_t want;
  } cases[] = {
      {"empty", "", 0},
      {"long ascii", "0123456789abcdefghij", 20},
      {"ideographs", "人民币", 6},
      {"lone ESC", kEsc, 1},
      {"lone control", "\x01", 1},
      {"colour", kRed + "USD" + kReset, 3},
      {"link", kLinkOpen + "link" + kLinkClose, 4},
      {"lone tab", "\t", kHoldsTabOrLineFeed},
      {"lone line feed", "\n", kHoldsTabOrLineFeed},
      {"tab after ascii", "0123456789\t", kHoldsTabOrLineFeed},
      {"line feed after ideographs", "人民币\n", kHoldsTabOrLineFeed},
      {"line feed after a colour", kRed + "a\nb", kHoldsTabOrLineFeed},
      {"tab inside a command", "\x1b]8;;a\tb\x1b\\x", kHoldsTabOrLineFeed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellLineWidth(c.text), c.want);
  }
}

TEST(CodePointWidth, KeepsBoxDrawingNarrowOnlyWhenAskedTo) {
  ScopedWidthModeForTesting mode(kEastAsianNarrowBoxes);
  EXPECT_EQ(CodePointWidth(U'\u2500'), 1);
  EXPECT_EQ(CodePointWidth(U'\u257f'), 1);
  EXPECT_EQ(CodePointWidth(U'\u2580'), 2);  // block elements stay ambiguous
  EXPECT_EQ(CodePointWidth(U'\u00b1'), 2);
  // The mode passed in wins over the scoped one, which would give 1 here.
  EXPECT_EQ(internal::CodePointWidthIn(U'\u2500', kEastAsian), 2);
}

TEST(CodePointWidth, AnswersEveryCodePoint) {
  ScopedTabColumnsForTesting tabs(3);
  EXPECT_EQ(CodePointWidth(U'\t'), 3);
  // The one-byte rule belongs to texts: NUL is 0 as a code point, though a text of a single NUL
  // measures 1.
  EXPECT_EQ(CodePointWidth(U'\0'), 0);
  EXPECT_EQ(CodePointWidth(U'\x7f'), 0);
  // Surrogates and values above 0x10FFFF cannot be written as character literals, hence the casts.
  // A surrogate is 0 as a code point, while its three encoded bytes measure 3 in a text.
  EXPECT_EQ(CodePointWidth(static_cast<char32_t>(0xDC00)), 0);
  EXPECT_EQ(CodePointWidth(static_cast<char32_t>(0x110000)), 1);
  EXPECT_EQ(CodePointWidth(static_cast<char32_t>(0xFFFFFFFF)), 1);
}

// The measuring loop decodes and classifies code points on its own fast paths;
// every code point must still measure as CodePointWidth says.
TEST(TextWidth, AgreesWithCodePointWidthAtEveryCodePoint) {
  ScopedTabColumnsForTesting tabs(5);
  for (const WidthMode mode : {kNarrow, kEastAsian, kEastAsianNarrowBoxes}) {
    std::size_t mismatches = 0;
    std::string text;
    // Stops after ten mismatches per mode, so that a broken table does not flood the output.
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
      // Surrogates are left out because the two sides differ there by design: their encoded bytes
      // count as undecodable, one column each.
      if (c >= 0xD800 && c <= 0xDFFF) {
        continue;
      }
      text.assign(1, 'x');  // two code points at least: no one-byte rule
      AppendUtf8(text, c);
      // The 1 is for the leading 'x'. A tab, at five columns, should thus give 6.
      const auto want =
          1 + static_cast<std::size_t>(internal::CodePointWidthIn(c, mode));
      if (internal::TextWidthIn(text, mode) != want) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

// Both rule sets side by side: where a case's two lists differ, the rules
// differ on purpose.
TEST(EscapeTokenizer, SplitsTextUnderTheMeasuringAndTheCuttingRules) {
  using Tokens = std::vector<std::pair<char, std::string>>;
  // In the cases below, the tokens of either list joined in order give back the whole text;
  // dropped and open bytes are reported too, not left out.
  struct Case {
    const char* name;
    std::string text;
    Tokens measure;  // T text, S sequence
    Tokens cut;      // T text, S sequence, D dropped, O open at the end
  };
  const std::string kBel = "\x07";
  // Measuring turns whatever fails to complete into text, joined with the text around it. Cutting
  // is greedier: it accepts a command that runs across a line feed and a control sequence with odd
  // bytes before its final one. For ESC "]0;a", line feed, "b", BEL, "c", measuring therefore
  // yields one text token, while cutting yields a sequence and then "c". After an ESC it does not
  // know, cutting drops everything up to the next ESC, or reports it as open if none follows.
  const Case cases[] = {
      {"plain", "ab", {{'T', "ab"}}, {{'T', "ab"}}},
      {"colour",
       kRed + "红" + kReset,
       {{'S', kRed}, {'T', "红"}, {'S', kReset}},
       {{'S', kRed}, {'T', "红"}, {'S', kReset}}},
      {"hyperlink",
       kLinkOpen + "link" + kLinkClose,
       {{'S', kLinkOpen}, {'T', "link"}, {'S', kLinkClose}},
       {{'S', kLinkOpen}, {'T', "link"}, {'S', kLinkClose}}},
      {"second character neither [ nor ]",
       kEsc + "(Bxy" + kRed + "a",
       {{'T', kEsc + "(Bxy"}, {'S', kRed}, {'T', "a"}},
       {{'D', kEsc + "(Bxy"}, {'S', kRed}, {'T', "a"}}},
      {"second character neither [ nor ], to the end",
       kEsc + "7x",
       {{'T', kEsc + "7x"}},
       {{'O', kEsc + "7x"}}},
      {"line feed inside a command",
       kEsc + "]0;a\nb" + kBel + "c",
       {{'T', kEsc + "]0;a\nb" + kBel + "c"}},
       {{'S', kEsc + "]0;a\nb" + kBel}, {'T', "c"}}},
      {"colour inside a command cut by a line feed",
       kEsc + "]a" + kRed + "\n",
       {{'T', kEsc + "]a"}, {'S', kRed}, {'T', "\n"}},
       {{'O', kEsc + "]a" + kRed + "\n"}}},
      {"command ended by ESC ESC \\",
       kEsc + "]x" + kEsc + kEsc + "\\y",
       {{'S', kEsc + "]x" + kEsc + kEsc + "\\"}, {'T', "y"}},
       {{'S', kEsc + "]x" + kEsc + kEsc + "\\"}, {'T', "y"}}},
      {"open commands",
       kEsc + "]" + kEsc + "]" + kEsc + "]",
       {{'T', kEsc + "]" + kEsc + "]" + kEsc + "]"}},
       {{'O', kEsc + "]" + kEsc + "]" + kEsc + "]"}}},
      {"open command before a line feed, whole command after it",
       kEsc + "]a\n" + kEsc + "]b" + kBel,
       {{'T', kEsc + "]a\n"}, {'S', kEsc + "]b" + kBel}},
       {{'S', kEsc + "]a\n" + kEsc + "]b" + kBel}}},
      {"control sequence without final byte",
       "a" + kEsc + "[31",
       {{'T', "a" + kEsc + "[31"}},
       {{'T', "a"}, {'O', kEsc + "[31"}}},
      {"control sequence cut short by the next ESC",
       kEsc + "[31" + kReset + "x",
       {{'T', kEsc + "[31"}, {'S', kReset}, {'T', "x"}},
       {{'D', kEsc + "[31"}, {'S', kReset}, {'T', "x"}}},
      {"parameters after intermediates",
       kEsc + "[ 1q",
       {{'T', kEsc + "[ 1q"}},
       {{'S', kEsc + "[ 1q"}}},
      {"ideograph inside a control sequence",
       kEsc + "[中m",
       {{'T', kEsc + "[中m"}},
       {{'S', kEsc + "[中m"}}},
      {"ESC ESC [ m",
       kEsc + kEsc + "[m",
       {{'T', kEsc}, {'S', kEsc + "[m"}},
       {{'D', kEsc}, {'S', kEsc + "[m"}}},
      {"ESC at the end",
       "a" + kEsc,
       {{'T', "a" + kEsc}},
       {{'T', "a"}, {'O', kEsc}}},
      {"bytes joined by a deletion",
       "\xe4" + kReset + "\xb8\xad",
       {{'T', "\xe4"}, {'S', kReset}, {'T', "\xb8\xad"}},
       {{'T', "\xe4"}, {'S', kReset}, {'T', "\xb8\xad"}}},
      {"C1 CSI is text",
       "\xc2\x9b"
       "31m",
       {{'T',
         "\xc2\x9b"
         "31m"}},
       {{'T',
         "\xc2\x9b"
         "31m"}}},
  };
  const auto tokenize = [](const std::string& text,
                           internal::EscapeRules rules) {
    // Indexed by the numeric value of the token kind, so the order must match that enum: text,
    // sequence, dropped, open.
    constexpr char kLetters[] = {'T', 'S', 'D', 'O'};
    internal::EscapeTokenizer tokens(text, rules);
    internal::EscapeToken token{};
    Tokens out;
    while (tokens.Next(token)) {
      // The bytes are copied into a string of their own, as the same token object is filled again
      // by the next call.
      out.emplace_back(kLetters[static_cast<int>(token.kind)],
                       std::string(token.bytes));
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenize(c.text, internal::EscapeRules::kMeasure), c.measure);
    EXPECT_EQ(tokenize(c.text, internal::EscapeRules::kCut), c.cut);
  }
}

// A text that fits keeps its bytes, undecodable ones included, and one that is cut has them
// replaced by U+FFFD. In the cases with an ESC in the kept part and at least one column of text,
// the result ends in a reset, which is not doubled if already there.
TEST(CutToWidth, KeepsTheLongestLeadingPartThatFits) {
  ScopedWidthModeForTesting mode(kNarrow);
  ScopedTabColumnsForTesting tabs(8);
  struct Case {
    const char* name;
    std::string text;
    // Signed, so that a negative width can be asked for; it gives empty text, as zero does even
    // for text that takes no columns.
    std::ptrdiff_t width;
    std::string want;
  };
  // Some cases only make sense under both rule sets. ESC "[3", FF, "1mabc" measures 8 as text, too
  // much for 2 columns, yet cutting takes everything up to the "m" as one sequence and keeps "ab"
  // after it. A character is never split: "中文" cut to 3 leaves one column unused. Zero-width marks
  // following the last character that fits stay with it. An unfinished sequence is not copied,
  // though an unfinished colour sequence after "ab" still brings a reset.
  const Case cases[] = {
      {"negative width", "abc", -1, ""},
      {"zero width", "abc", 0, ""},
      {"ideographs to 1", "中文", 1, ""},
      {"ideographs to 3", "中文", 3, "中"},
      {"fits", "中文", 4, "中文"},
      {"ascii", "abcdef", 4, "abcd"},
      {"zero-width text, width 1", kReset, 1, kReset},
      {"zero-width text, width 0", kReset, 0, ""},
      {"zero-width mark, width 0", "\u0301", 0, ""},
      {"fits with colour, reset appended", kRed + "ab", 5,
       kRed + "ab" + kReset},
      {"fits with reset already", kRed + "ab" + kReset, 5,
       kRed + "ab" + kReset},
      {"a colour alone measures nothing: no reset", kRed, 5, kRed},
      {"a lone ESC that fits gets a reset, no sequence though",
       "a" + kEsc + "b", 5, "a" + kEsc + "b" + kReset},
      {"colour cut", kRed + "红色" + kReset, 3, kRed + "红" + kReset},
      {"colour cut to a wide gap", kRed + "红色" + kReset, 1, kRed + kReset},
      {"zero-width marks after the last fit", "ae\u0301\u0301bc", 2,
       "ae\u0301\u0301"},
      {"undecodable bytes",
       "\xff\xfe"
       "abc",
       3,
       "\ufffd\ufffd"
       "a"},
      {"undecodable bytes that fit stay as they are",
       "\xff"
       "ab",
       5,
       "\xff"
       "ab"},
      {"undecodable byte in a sequence kept by a cut",
       kEsc + "[3\xff" + "1mabc", 2, kEsc + "[3\ufffd" + "1mab" + kReset},
      {"hyperlink cut", kLinkOpen + "link" + kLinkClose, 2,
       kLinkOpen + "li" + kReset},
      {"tab does not fit", "a\tb", 5, "a"},
      {"unknown escape swallows until next ESC", kEsc + "(Bxyz" + kRed + "abc",
       2, kRed + "ab" + kReset},
      {"stops before an unfinished sequence", "abc" + kEsc + "[31", 2, "ab"},
      {"ends inside an unfinished colour sequence", "ab" + kEsc + "[31", 3,
       "ab" + kReset},
      {"ends inside an unfinished command", "ab" + kEsc + "]8;;x", 3, "ab"},
      {"ends inside a sequence before any column", kEsc + "[31", 1, ""},
      {"ends inside a command after a colour",
       "ab" + kRed + "c" + kEsc + "]8;;x", 3, "ab" + kRed + "c" + kReset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutToWidth(c.text, c.width), c.want);
  }
}

}  // namespace
}  // namespace kelvara
