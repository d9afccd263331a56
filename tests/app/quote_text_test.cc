/*
 * Tests the quoting of arbitrary bytes as one double-quoted, printable text. Printable characters
 * stay as they are, a well-formed but unprintable character becomes an escape of its code point,
 * and bytes that form no valid UTF-8 are escaped singly.
 */
#include "app/quote_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

TEST(QuoteText, EscapesEverythingThatIsNotPrintable) {
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, so that the C0 case can hold a zero byte; its
    // explicit length of 4 keeps the bytes after it.
    std::string input;
    std::string want;
  };
  // The truncated sequence is written as two literals because a hex escape takes in any hex digits
  // that follow, and "a" is one.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain ascii", "yes", R"("yes")"},
      {"space kept", "a b", R"("a b")"},
      {"quote and backslash", "\"\\", R"("\"\\")"},
      {"named controls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other C0 controls", std::string("\x00\x01\x1b\x1f", 4),
       R"("\x00\x01\x1b\x1f")"},
      {"delete", "\x7f", R"("\x7f")"},
      {"chinese letters kept", "美元", R"("美元")"},
      {"combining mark kept", "e\u0301", "\"e\u0301\""},
      {"symbol and emoji kept", "€😀", R"("€😀")"},
      {"well-formed U+FFFD kept", "\uFFFD", "\"\uFFFD\""},
      {"C1 control", "\u0085", R"("\u0085")"},
      {"no-break space is not the space", "\u00A0", R"("\u00a0")"},
      {"line separator", "\u2028", R"("\u2028")"},
      {"format character", "\u200B", R"("\u200b")"},
      {"byte order mark", "\uFEFF", R"("\ufeff")"},
      {"unassigned", "\u0378", R"("\u0378")"},
      {"private use above U+FFFF", "\U000F0000", R"("\U000f0000")"},
      {"tag character", "\U000E0041", R"("\U000e0041")"},
      {"invalid bytes one by one", "\xff\xfe", R"("\xff\xfe")"},
      {"truncated sequence",
       "\xe5\xb8"
       "a",
       R"("\xe5\xb8a")"},
      {"overlong", "\xc0\xaf", R"("\xc0\xaf")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteText(c.input), c.want);
  }
}

}  // namespace
}  // namespace kelvara
