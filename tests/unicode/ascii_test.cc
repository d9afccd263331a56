#include "unicode/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvara {
namespace {

// The bytes just outside both letter ranges ('@' and '`', '[' and '{' are 32
// apart, as the cases are) and UTF-8 sequences, whose bytes a Latin-1 reading
// would take for letters, keep their value.
TEST(Ascii, ChangesTheCaseOfTheAsciiLettersOnly) {
  EXPECT_EQ(AsciiLowercase("@AMZ[`amz{ \xC3\x80\xC3\x89"),
            "@amz[`amz{ \xC3\x80\xC3\x89");
  std::string upper;
  for (char c : std::string_view("@AMZ[`amz{ \xC3\xA0\xC3\xA9")) {
    upper += AsciiToUpper(c);
  }
  EXPECT_EQ(upper, "@AMZ[`AMZ{ \xC3\xA0\xC3\xA9");
}

TEST(Ascii, ComparesIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool want;
  };
  const Case cases[] = {
      {"Content-Encoding", "cONTENT-eNCODING", true},
      {"", "", true},
      {"gzip", "gzip2", false},  // a prefix is not the whole
      {"gzip2", "gzip", false},
      {"@[", "`{", false},
      {"\xC3\x80", "\xC3\xA0", false},  // U+00C0 and U+00E0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace kelvara
