#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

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

// Every lead byte E0..EF with every pair of bytes after it, whole and cut
// short by the text's end, against the well-formed three-byte sequences as
// written out here: E0 A0..BF, E1..EC 80..BF, ED 80..9F, EE..EF 80..BF, each
// followed by one byte 80..BF. CJK text takes a shorter road through the
// decoder than the rest.
TEST(DecodeUtf8, TellsEveryThreeByteSequenceWholeOrCut) {
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
    const unsigned second_low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned second_high = lead == 0xED ? 0x9F : 0xBF;
    for (unsigned second = 0; second < 256; ++second) {
      for (unsigned third = 0; third < 256; ++third) {
        const bool well_formed = second >= second_low &&
                                 second <= second_high && third >= 0x80 &&
                                 third <= 0xBF;
        const char bytes[] = {'x', static_cast<char>(lead),
                              static_cast<char>(second),
                              static_cast<char>(third)};
        const std::string_view text(bytes, sizeof bytes);
        const DecodedCodePoint d = DecodeUtf8(text, 1);
        const char32_t want =
            well_formed
                ? (lead - 0xE0) << 12 | (second - 0x80) << 6 | (third - 0x80)
                : kReplacementCharacter;
        if (d.valid != well_formed || d.code_point != want ||
            d.length != (well_formed ? 3u : 1u)) {
          ADD_FAILURE() << std::hex << lead << " " << second << " " << third
                        << ": " << std::uint32_t{d.code_point} << " of "
                        << d.length;
          return;
        }
        // Cut after its second byte, or after its lead: never whole.
        for (const std::size_t cut : {std::size_t{2}, std::size_t{3}}) {
          const DecodedCodePoint short_d = DecodeUtf8(text.substr(0, cut), 1);
          if (short_d.valid || short_d.length != 1 ||
              short_d.code_point != kReplacementCharacter) {
            ADD_FAILURE() << std::hex << lead << " " << second << " cut at "
                          << cut;
            return;
          }
        }
      }
    }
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
