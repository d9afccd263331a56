#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

TEST(DecodeUtf8, DecodesWellFormedSequencesAndRejectsTheRestByteByByte) {
  struct Case {
    const char* name;
    std::string input;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "A", U'A', 1, true},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
      {"three bytes", "\xE5\xB8\x81", U'\u5E01', 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"lone continuation", "\x80", kReplacementCharacter, 1, false},
      {"overlong two", "\xC0\xAF", kReplacementCharacter, 1, false},
      {"overlong three", "\xE0\x80\xAF", kReplacementCharacter, 1, false},
      {"surrogate", "\xED\xA0\x80", kReplacementCharacter, 1, false},
      {"above max", "\xF4\x90\x80\x80", kReplacementCharacter, 1, false},
      {"truncated", "\xE5\xB8", kReplacementCharacter, 1, false},
      {"byte FF", "\xFF", kReplacementCharacter, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedCodePoint d = DecodeUtf8(c.input, 0);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(AppendUtf8, RoundTripsEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    std::string s;
    AppendUtf8(s, c);
    const DecodedCodePoint d = DecodeUtf8(s, 0);
    ASSERT_TRUE(d.valid);
    ASSERT_EQ(d.code_point, c);
    ASSERT_EQ(d.length, s.size());
  }
}

}  // namespace
}  // namespace kelvara
