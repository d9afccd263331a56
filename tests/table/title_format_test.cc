/*
 * Checks FormatTitle and TrimWhiteSpace by exact output, each from a table of named inputs. The
 * title rows fix where text is cut into words and what joins them; the trimming rows fix which
 * characters count as white space. A failure carries its row's name, and the remaining rows still
 * run.
 */
#include "table/title_format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvara {
namespace {

TEST(FormatTitle, SplitsWordsJoinsWithSpacesAndUpperCases) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // A capital before lower-case letters belongs to their word: PDFLoader has the runs PDFL and
  // oader, and the L moves over to give PDF and Loader. In Ab the same move empties the first run,
  // which must not leave a space behind.
  const Case cases[] = {
      {"lower camel case", "currencyName", "CURRENCY NAME"},
      {"snake case", "cash_buy", "CASH BUY"},
      {"acronym before a word", "PDFLoader", "PDF LOADER"},
      {"capital leaves a run empty", "Ab", "AB"},
      {"lower then upper: nothing moves", "aB", "A B"},
      {"every boundary moves in turn", "ABcDEf", "A BC D EF"},
      {"letters then digits", "abc123", "ABC 123"},
      {"decimal point between digits stays", "1.5", "1 . 5"},
      {"only underscores become one space", "___", " "},
      {"lone underscore run is dropped", "a_b", "A B"},
      {"line feed between Latin words is dropped", "Foo\nBar", "FOO BAR"},
      {"line feed between ideographs stays", "币种\n名称", "币种\n名称"},
      {"ideographs unchanged", "现汇买入价", "现汇买入价"},
      {"dot between letters inside a run", "x..y", "X    Y"},
      {"dot at the end stays", "v.", "V ."},
      {"Greek upper-cases by simple mapping", "αβγ", "ΑΒΓ"},
      {"capitalised word", "Rate", "RATE"},
      {"empty", "", ""},
      {"invalid UTF-8 is one run, bytes kept", "ab\xFF", "AB\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTitle(c.input), c.want);
  }
}

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // Trimming works on whole UTF-8 characters: C2 85 and C2 A0 go as pairs, while a lone FF is kept
  // although the blanks around it go.
  const Case cases[] = {
      {"ASCII blanks and controls", " \t\n\v\f\rab c\r\n ", "ab c"},
      {"next line and no-break space", "\xC2\x85\xC2\xA0x\xC2\xA0", "x"},
      {"ogham, en quad, hair space", "\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A",
       "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"narrow and medium spaces, ideographic space",
       "\xE2\x80\xAF\xE2\x81\x9Fx\xE3\x80\x80", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"undecodable byte stays", " \xFF ", "\xFF"},
      {"only white space", " \t\xE3\x80\x80", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimWhiteSpace(c.input), c.want);
  }
}

}  // namespace
}  // namespace kelvara
