/*
 * Draws small tables through TextTable and DrawTable into a string or a recording buffer and
 * compares the bytes, then calls AppendCellField directly for single fields. Expected layouts are
 * written out in full, so a change of padding, centring or line order shows up as a differing
 * string. Where colours, links or wide characters make bytes and columns differ, the lines are
 * also measured with TextWidth. That measure depends on the ambient width mode, so tests that set
 * a mode keep it alive while they both draw and measure.
 */
#include "table/draw_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "table/text_table.h"
#include "table/text_width.h"
#include "table/width_mode.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

using Rows = std::vector<std::vector<std::string_view>>;

// Runs a whole table through in one call: header, then rows in order, then the drawing. Header and
// rows are only views, so the caller's texts must live until this returns; the literals in the
// cases do.
std::string Draw(std::vector<std::string_view> header, const Rows& rows) {
  std::ostringstream out;
  TextTable table(out);
  table.SetHeaderTexts(header);
  for (const auto& row : rows) {
    table.AddRowTexts(row);
  }
  DrawTable(table);
  return out.str();
}

std::string ReadTestData(const std::string& name) {
  // Binary mode keeps the file's line ends as they are, which a comparison byte for byte needs. A
  // file that can't be opened reads as an empty string, so the comparison in the caller fails.
  std::ifstream in(std::string(KELVARA_TESTDATA_DIR) + "/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the lines without their line feeds. Text after the last feed is dropped: "a\nb" gives
// just "a", so a test that cares about the final feed must check it separately.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t feed;
       (feed = text.find('\n', start)) != std::string::npos;) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

TEST(DrawTable, DrawsTheWorkedExampleByteForByte) {
  const std::string drawn =
      Draw({"CODE", "NAME", "RATE"},
           {{"USD", "美元现钞", "710.5"}, {"JPY", "Yen", "4.65"}});
  EXPECT_EQ(drawn, ReadTestData("table_worked_example.txt"));
  for (const std::string& line : SplitLines(drawn)) {
    // A column is its widest text plus a space on each side: 4 + 2 for CODE, 8 + 2 for the four
    // double-width characters, 5 + 2 for "710.5". With four vertical borders that makes 6 + 10 + 7
    // + 4 = 27.
    EXPECT_EQ(TextWidth(line), 27u) << line;
  }
}

TEST(DrawTable, LaysOutLinesAndFieldsForTheEdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string_view> header;
    Rows rows;
    std::string want;
  };
  // Column widths here include the two paddings: "12345" makes a column of 7, and "CODE" centred
  // in it has 3 spare columns, 1 on the left and 2 on the right. A body line after a row's first
  // is drawn only if some cell has text on it, so "a\n\nb" takes two lines; a space counts as
  // text. Header lines are drawn even when blank, which is why "币种\n\n名称" takes three.
  const Case cases[] = {
      {"no rows: no header separator",
       {"CODE", "NAME"},
       {},
       "+------+------+\n"
       "| CODE | NAME |\n"
       "+------+------+\n"},
      {"empty row cell is all spaces",
       {"A", "B"},
       {{"", "x"}},
       "+---+---+\n"
       "| A | B |\n"
       "+---+---+\n"
       "|   | x |\n"
       "+---+---+\n"},
      {"all-empty column is two wide",
       {"", "B"},
       {{"", "x"}},
       "+--+---+\n"
       "|  | B |\n"
       "+--+---+\n"
       "|  | x |\n"
       "+--+---+\n"},
      {"header of width 4 in a column of 7: odd space on the right",
       {"CODE"},
       {{"12345"}},
       "+-------+\n"
       "| CODE  |\n"
       "+-------+\n"
       "| 12345 |\n"
       "+-------+\n"},
      {"very wide cell widens the column; header centred",
       {"AB"},
       {{"a very wide cell"}},
       "+------------------+\n"
       "|        AB        |\n"
       "+------------------+\n"
       "| a very wide cell |\n"
       "+------------------+\n"},
      {"short row is completed with empty cells",
       {"A", "B"},
       {{"x"}},
       "+---+---+\n"
       "| A | B |\n"
       "+---+---+\n"
       "| x |   |\n"
       "+---+---+\n"},
      {"long row adds columns; header shows empty cells",
       {"A"},
       {{"x", "yz"}},
       "+---+----+\n"
       "| A |    |\n"
       "+---+----+\n"
       "| x | yz |\n"
       "+---+----+\n"},
      {"three-line cell: other cells blank below",
       {"A", "B"},
       {{"1\n2\n3", "x"}},
       "+---+---+\n"
       "| A | B |\n"
       "+---+---+\n"
       "| 1 | x |\n"
       "| 2 |   |\n"
       "| 3 |   |\n"
       "+---+---+\n"},
      {"blank continuation lines are not drawn",
       {"A", "B"},
       {{"a\n\n", "b\n\n"}},
       "+---+---+\n"
       "| A | B |\n"
       "+---+---+\n"
       "| a | b |\n"
       "+---+---+\n"},
      {"a line of spaces is not blank",
       {"A"},
       {{"a\n "}},
       "+---+\n"
       "| A |\n"
       "+---+\n"
       "| a |\n"
       "|   |\n"
       "+---+\n"},
      {"an empty first line is drawn",
       {"A", "B"},
       {{"\na", ""}},
       "+---+---+\n"
       "| A | B |\n"
       "+---+---+\n"
       "|   |   |\n"
       "| a |   |\n"
       "+---+---+\n"},
      {"blank middle line is dropped, later ones drawn",
       {"A"},
       {{"a\n\nb"}},
       "+---+\n"
       "| A |\n"
       "+---+\n"
       "| a |\n"
       "| b |\n"
       "+---+\n"},
      {"multi-line header lines are all drawn",
       {"币种\n\n名称"},
       {{"x"}},
       "+------+\n"
       "| 币种 |\n"
       "|      |\n"
       "| 名称 |\n"
       "+------+\n"
       "| x    |\n"
       "+------+\n"},
      {"rows follow each other with nothing between",
       {"A"},
       {{"1"}, {"2"}},
       "+---+\n"
       "| A |\n"
       "+---+\n"
       "| 1 |\n"
       "| 2 |\n"
       "+---+\n"},
      {"carriage return is written as received",
       {"A"},
       {{"a\rb"}},
       "+----+\n"
       "| A  |\n"
       "+----+\n"
       "| a\rb |\n"
       "+----+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draw(c.header, c.rows), c.want);
  }
}

TEST(DrawTable, AlignsVerticalGlyphsWhateverTheTextsBytes) {
  for (const bool east_asian : {false, true}) {
    SCOPED_TRACE(east_asian ? "East Asian mode" : "default mode");
    // Lives for one pass of the loop, so that drawing and the measuring below use the same mode.
    // "±" has ambiguous width in Unicode, which is what makes the two passes differ in their
    // layout.
    const ScopedWidthModeForTesting mode(WidthMode{east_asian, false});
    const std::string drawn = Draw(
        {"币种", "代码", "现汇买入价"},
        {{"美元", "USD", "710.53"}, {"欧元", "EUR", "830.1"}, {"x±", "", "é"}});
    const std::vector<std::string> lines = SplitLines(drawn);
    // Three borders, one header line and three rows. The check is fatal because the loop below
    // uses lines.front(), which needs at least one line.
    ASSERT_EQ(lines.size(), 7u);
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_EQ(TextWidth(line), TextWidth(lines.front()));
      // Every vertical glyph stands in a column where the border has "+".
      std::size_t column = 0;
      for (std::size_t pos = 0; pos < line.size();) {
        // Walks the line by code point and sums the display columns, since byte offsets and
        // columns part ways after the first non-ASCII character. The border is plain ASCII, so
        // there a column number is also a byte index.
        const DecodedCodePoint d = DecodeUtf8(line, pos);
        if (d.code_point == U'|') {
          EXPECT_EQ(lines.front()[column], '+') << "column " << column;
        }
        column += static_cast<std::size_t>(CodePointWidth(d.code_point));
        pos += d.length;
      }
      // The right border must close the line; padding after it would leave the widths equal to
      // each other and go unnoticed above.
      EXPECT_NE(line.back(), ' ');
    }
    // SplitLines drops an unended tail without a sign, so the final line feed needs its own check.
    EXPECT_EQ(drawn.back(), '\n');
  }
}

// A lone carriage return or ESC measures 1, but 0 inside the field: the field
// is filled up to the column's width all the same.
TEST(DrawTable, FillsTheFieldOfALoneControlByteToTheColumnWidth) {
  for (const bool east_asian : {false, true}) {
    SCOPED_TRACE(east_asian ? "East Asian mode" : "default mode");
    const ScopedWidthModeForTesting mode(WidthMode{east_asian, false});
    const std::string drawn = Draw({"A", "B"}, {{"\r", "x"}, {"\x1b", "\r"}});
    // The control byte counts as 1 when the column is sized, giving 1 + 2 = 3, but takes no column
    // in the drawn field. Three spaces are therefore needed around it, one before and two after,
    // where "x" has two.
    EXPECT_EQ(drawn,
              "+---+---+\n"
              "| A | B |\n"
              "+---+---+\n"
              "| \r  | x |\n"
              "| \x1b  | \r  |\n"
              "+---+---+\n");
    for (const std::string& line : SplitLines(drawn)) {
      EXPECT_EQ(TextWidth(line), 9u) << line;
    }
  }
}

// Records every call by which the stream hands characters to its buffer.
class RecordingBuf : public std::streambuf {
 public:
  std::vector<std::string> calls;

 protected:
  // Returning n tells the stream that everything was taken; a smaller count would set its error
  // state and stop later writes.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    calls.emplace_back(s, static_cast<std::size_t>(n));
    return n;
  }
  // No put area is ever set, so a character written singly lands here and is recorded as a call of
  // its own. A line sent out in parts would thus give more entries than expected.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      calls.emplace_back(1, traits_type::to_char_type(c));
    }
    // The return value must differ from eof, which would mean failure, even when the call carried
    // no character.
    return traits_type::not_eof(c);
  }
};

TEST(DrawTable, WritesEachFinishedLineInOneWriteAfterAllWidthsAreKnown) {
  RecordingBuf buf;
  std::ostream out(&buf);
  TextTable table(out);
  table.SetHeaderTexts({"A", "B"});
  table.AddRowTexts({"1", "2\n3"});
  table.AddRowTexts({"x"});
  table.AddRowTexts({"the widest text comes last", "y"});
  // Adding rows must not write anything yet: a later row can still widen a column.
  EXPECT_TRUE(buf.calls.empty());
  DrawTable(table);

  // The last row's text is 26 wide, so column A takes 28. Its header has 27 spare columns, 13 on
  // the left and 14 on the right.
  const std::vector<std::string> want = {
      "+----------------------------+---+\n",
      "|             A              | B |\n",
      "+----------------------------+---+\n",
      "| 1                          | 2 |\n",
      "|                            | 3 |\n",
      "| x                          |   |\n",
      "| the widest text comes last | y |\n",
      "+----------------------------+---+\n",
  };
  // One call per line, each a whole line: the top border, written first,
  // already has the width that only the last row asks for.
  EXPECT_EQ(buf.calls, want);
}

const std::string kRed = "\x1b[31m";
const std::string kConceal = "\x1b[8m";
const std::string kReset = "\x1b[0m";
const std::string kLinkTo = "\x1b]8;;https://x.test/\x1b\\";
const std::string kLinkClose = "\x1b]8;;\x1b\\";

// Regression: a cell's colour and links reached the terminal unended. A reply
// whose currencyENName was "USD" ESC "[8m" concealed the note lines and all
// that the shell wrote after the program; an OSC 8 link left open made the
// rest of the screen one link. Each drawn cell line now ends what it leaves in
// force right after its text, before its padding and border, and the layout
// and every cell that leaves nothing stay byte for byte.
TEST(Regression, Issue34EachCellLineEndsWhatItLeavesInForce) {
  struct Case {
    const char* name;
    // Owned strings, because the cells are built by concatenation; views of those temporaries
    // would dangle once the array is initialised.
    std::vector<std::string> row;
    std::string want;  // the row lines, between the header and bottom borders
  };
  // The endings stand right after the text and before the fill, and take no columns: "b" with an
  // open link gets kLinkClose and then the same three spaces that a plain "b" would. In the cell
  // of several lines, the red of the first line doesn't carry over to the second.
  const Case cases[] = {
      {"neither: as before", {"USD", "美元"}, "| USD | 美元 |\n"},
      {"conceal left on",
       {"USD" + kConceal, "美元"},
       "| USD" + kConceal + kReset + " | 美元 |\n"},
      {"colour closed inside",
       {kRed + "USD" + kReset, "美元"},
       "| " + kRed + "USD" + kReset + " | 美元 |\n"},
      {"link left open",
       {"USD", kLinkTo + "美元"},
       "| USD | " + kLinkTo + "美元" + kLinkClose + " |\n"},
      {"link closed inside",
       {"USD", kLinkTo + "美元" + kLinkClose},
       "| USD | " + kLinkTo + "美元" + kLinkClose + " |\n"},
      {"both, then a plain cell",
       {kRed + kLinkTo + "USD", "美元"},
       "| " + kRed + kLinkTo + "USD" + kReset + kLinkClose + " | 美元 |\n"},
      {"several lines: each line ends its own",
       {kRed + "USD\n" + kLinkTo + "b\nc", "美元"},
       "| " + kRed + "USD" + kReset +
           " | 美元 |\n"
           "| " +
           kLinkTo + "b" + kLinkClose +
           "   |      |\n"
           "| c   |      |\n"},
  };
  for (const bool east_asian : {false, true}) {
    const ScopedWidthModeForTesting mode(WidthMode{east_asian, false});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (east_asian ? ", East Asian mode" : ", default mode"));
      std::ostringstream out;
      TextTable table(out);
      table.SetHeaderTexts({"A", "B"});
      table.AddRowTexts({c.row[0], c.row[1]});
      DrawTable(table);
      // The widths hold for all cases: "USD" gives 3 + 2 = 5 and "美元" 4 + 2 = 6, so a line is 5 +
      // 6 + 3 borders = 14 wide, with or without escape sequences.
      const std::string border = "+-----+------+\n";
      std::string want = border;
      want.append("|  A  |  B   |\n").append(border).append(c.want);
      EXPECT_EQ(out.str(), want.append(border));
      // DrawnSize has to count the bytes of the added endings too, not just the columns or the
      // texts as given.
      EXPECT_EQ(table.DrawnSize(), out.str().size());
      for (const std::string& line : SplitLines(out.str())) {
        EXPECT_EQ(TextWidth(line), 14u) << line;
      }
    }
  }
}

TEST(AppendCellField, CutsATooWideTextAndFillsTheFieldToItsWidth) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t column_width;
    Alignment alignment;
    std::string want;
  };
  // The text gets the column width less two paddings. At 5, "abcdef" is cut to 3 columns, while
  // "中文" keeps one character, as the second would need column 4, and a space fills the gap. An odd
  // spare column goes to the right. The lone ESC is passed as 1 wide in a column of 4, so 1 space
  // goes before it; it then takes no column, and 3 spaces follow. A column of 1 can't hold both
  // paddings and is a single space.
  const Case cases[] = {
      {"fits, left", "ab", 5, Alignment::kLeft, " ab  "},
      {"fits, centred, even spare", "ab", 6, Alignment::kCenter, "  ab  "},
      {"fits, centred, odd spare", "ab", 5, Alignment::kCenter, " ab  "},
      {"cut", "abcdef", 5, Alignment::kLeft, " abc "},
      {"cut stops before a wide character", "中文", 5, Alignment::kLeft,
       " 中  "},
      {"cut to nothing", "中", 3, Alignment::kCenter, "   "},
      {"column narrower than the paddings", "abc", 1, Alignment::kLeft, " "},
      {"empty text", "", 4, Alignment::kCenter, "    "},
      {"lone carriage return, filled by measuring", "\r", 3, Alignment::kLeft,
       " \r  "},
      {"lone ESC, centred: the fill goes right", "\x1b", 4, Alignment::kCenter,
       " \x1b   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field;
    // The width passed is that of the whole text, before any cut. The final false says that the
    // texts leave no terminal state.
    AppendCellField(field, c.text, TextWidth(c.text), c.column_width,
                    c.alignment, false);
    EXPECT_EQ(field, c.want);
  }
}

// A cut text and a whole one end what they leave in force by the same rule;
// the reset of a cut through colour counts, and is not doubled.
TEST(AppendCellField, EndsWhatTheDrawnTextLeavesInForceCutOrWhole) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t column_width;
    Alignment alignment;
    bool may_leave_state;
    std::string want;
  };
  // Cutting a text with escape sequences adds a reset of its own, even where only a link was seen,
  // so the link cases want kReset before kLinkClose. This happens whatever may_leave_state says. A
  // whole text is examined only when the flag is true; with false, kRed + "ab" is written without
  // a reset, so a caller has to pass true for a grid whose texts may leave something in force.
  const Case cases[] = {
      {"cut through colour: its reset is enough", kRed + "abcdef", 5,
       Alignment::kLeft, false, " " + kRed + "abc" + kReset + " "},
      {"cut keeps a link open", kLinkTo + "abcdef", 5, Alignment::kLeft, false,
       " " + kLinkTo + "abc" + kReset + kLinkClose + " "},
      {"cut after a closed link", kLinkTo + "a" + kLinkClose + "bcdef", 5,
       Alignment::kLeft, false,
       " " + kLinkTo + "a" + kLinkClose + "bc" + kReset + " "},
      {"whole text of a grid that may leave state", kRed + "ab", 5,
       Alignment::kLeft, true, " " + kRed + "ab" + kReset + "  "},
      {"whole text of a grid that leaves none is not looked at", kRed + "ab", 5,
       Alignment::kLeft, false, " " + kRed + "ab  "},
      {"centred, the fill after the end", kConceal + "ab", 6,
       Alignment::kCenter, true, "  " + kConceal + "ab" + kReset + "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field;
    AppendCellField(field, c.text, TextWidth(c.text), c.column_width,
                    c.alignment, c.may_leave_state);
    EXPECT_EQ(field, c.want);
    // Holds in each case because the sequences measure 0: a field that counted them as columns
    // would come out short of fill.
    EXPECT_EQ(TextWidth(field), c.column_width);
  }
}

}  // namespace
}  // namespace kelvara
