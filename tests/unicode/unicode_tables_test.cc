/*
 * Compares the lookups for width class, general category, simple uppercase and case folding with
 * two kinds of expectation. Hand-picked code points pin single rules and block edges and need no
 * input. The last test walks the whole code space: ReadInputs fills columns and maps from a file
 * named by an environment variable, ExpectedWidthClass derives the width from them, and a code
 * point passes only if all four lookups agree.
 */
#include "unicode/unicode_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::unicode {
namespace {

// One past U+10FFFF, the last code point, so it serves both as the size of the columns and as the
// loop bound.
constexpr char32_t kCodePoints = 0x110000;

TEST(UnicodeTables, AppliesEachNamedWidthRule) {
  struct Case {
    const char* name;
    char32_t c;
    WidthClass want;
  };
  // Some rows meet two rules and show which wins: U+302A is a nonspacing mark with wide width,
  // U+00AD a format character with ambiguous width, and both must be kZero. The surrogate and the
  // values past U+10FFFF are cast from integers because a universal character name cannot express
  // them; the lookup still has to answer kOther.
  const Case cases[] = {
      {"replacement character is not ambiguous", U'\uFFFD', WidthClass::kOther},
      {"first regional indicator", U'\U0001F1E6', WidthClass::kWide},
      {"last regional indicator", U'\U0001F1FF', WidthClass::kWide},
      {"after the regional indicators", U'\U0001F200', WidthClass::kWide},
      {"first C1 control", U'\u0080', WidthClass::kZero},
      {"last C1 control", U'\u009F', WidthClass::kZero},
      {"no-break space after the C1 controls", U'\u00A0', WidthClass::kOther},
      {"line separator", U'\u2028', WidthClass::kZero},
      {"paragraph separator", U'\u2029', WidthClass::kZero},
      {"noncharacter FFFE", U'\uFFFE', WidthClass::kZero},
      {"noncharacter FFFF", U'\uFFFF', WidthClass::kZero},
      {"mark new after 15.0", U'\u0897', WidthClass::kOther},
      {"Ahom medial ra, Mn in 15.0", U'\U0001171E', WidthClass::kZero},
      {"wide nonspacing mark", U'\u302A', WidthClass::kZero},
      {"wide voiced sound mark", U'\u3099', WidthClass::kZero},
      {"wide mark 16FE4", U'\U00016FE4', WidthClass::kZero},
      {"soft hyphen (Cf, ambiguous)", U'\u00AD', WidthClass::kZero},
      {"zero width space", U'\u200B', WidthClass::kZero},
      {"byte order mark", U'\uFEFF', WidthClass::kZero},
      {"variation selector 16", U'\uFE0F', WidthClass::kZero},
      {"variation selector 256", U'\U000E01EF', WidthClass::kZero},
      {"Arabic number sign", U'\u0600', WidthClass::kZero},
      {"combining keycap", U'\u20E3', WidthClass::kZero},
      {"ideograph", U'\u4E2D', WidthClass::kWide},
      {"fullwidth yen", U'\uFFE5', WidthClass::kWide},
      {"unassigned in a default-wide block", U'\U0002FFFD', WidthClass::kWide},
      {"noncharacter after a default-wide block", U'\U0002FFFE',
       WidthClass::kOther},
      {"emoji", U'\U0001F600', WidthClass::kWide},
      {"skin tone modifier", U'\U0001F3FB', WidthClass::kWide},
      {"text-presentation heart", U'\u2764', WidthClass::kOther},
      {"plus-minus", U'\u00B1', WidthClass::kAmbiguous},
      {"box drawing", U'\u2500', WidthClass::kAmbiguous},
      {"private use", U'\uE000', WidthClass::kAmbiguous},
      {"supplementary private use", U'\U0010FFFD', WidthClass::kAmbiguous},
      {"yen sign", U'\u00A5', WidthClass::kOther},
      {"Hangul leading jamo", U'\u1100', WidthClass::kWide},
      {"Hangul vowel jamo", U'\u1161', WidthClass::kOther},
      {"surrogate", static_cast<char32_t>(0xD800), WidthClass::kOther},
      {"beyond Unicode", static_cast<char32_t>(0x110000), WidthClass::kOther},
      {"largest char32_t", static_cast<char32_t>(0xFFFFFFFF),
       WidthClass::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidthClassOf(c.c), c.want);
  }
}

TEST(UnicodeTables, AnswersCategoriesAndCaseMappings) {
  EXPECT_EQ(GeneralCategoryOf(U'A'), GeneralCategory::kLu);
  EXPECT_EQ(GeneralCategoryOf(U'\n'), GeneralCategory::kCc);
  EXPECT_EQ(GeneralCategoryOf(U'\u5E01'), GeneralCategory::kLo);
  // U+0897 is a mark added after Unicode 15.0, so it counts as unassigned here and as kOther in
  // the width rows; tables built from later data would change both.
  EXPECT_EQ(GeneralCategoryOf(U'\u0897'), GeneralCategory::kCn);
  EXPECT_EQ(GeneralCategoryOf(static_cast<char32_t>(0xDFFF)),
            GeneralCategory::kCs);
  EXPECT_EQ(GeneralCategoryOf(static_cast<char32_t>(0x110000)),
            GeneralCategory::kCn);
  EXPECT_EQ(SimpleUppercase(U'a'), U'A');
  EXPECT_EQ(SimpleUppercase(U'\u00E9'), U'\u00C9');
  EXPECT_EQ(SimpleUppercase(U'\u00DF'), U'\u00DF');  // only a full mapping (SS)
  EXPECT_EQ(SimpleCaseFold(U'K'), U'k');
  EXPECT_EQ(SimpleCaseFold(U'\u212A'), U'k');       // Kelvin sign, status C
  EXPECT_EQ(SimpleCaseFold(U'\u1E9E'), U'\u00DF');  // capital sharp s, status S
  // Input past the last code point comes back unchanged. The value is 'A' plus 0x110000, so a
  // lookup using the low 16 bits alone would take it for a letter and fold it.
  EXPECT_EQ(SimpleCaseFold(static_cast<char32_t>(0x110041)),
            static_cast<char32_t>(0x110041));
}

// The wide blocks, by hand: kana, Hangul syllables and the compatibility
// ideographs, with a neighbour of each that is not wide.
TEST(UnicodeTables, CountsEachWideBlockAsWide) {
  struct Case {
    const char* name;
    char32_t c;
    WidthClass want;
  };
  // Block ends are set against what lies beyond: U+D7A3 is the last wide syllable and U+D7B0 must
  // not be wide; U+FAD9 is wide and U+FB00 is not.
  const Case cases[] = {
      {"first hiragana, small a", U'\u3041', WidthClass::kWide},
      {"hiragana a", U'\u3042', WidthClass::kWide},
      {"last hiragana, small ke", U'\u3096', WidthClass::kWide},
      {"katakana a", U'\u30A2', WidthClass::kWide},
      {"prolonged sound mark", U'\u30FC', WidthClass::kWide},
      {"katakana phonetic extension", U'\u31F0', WidthClass::kWide},
      {"halfwidth katakana a", U'\uFF71', WidthClass::kOther},
      {"first Hangul syllable", U'\uAC00', WidthClass::kWide},
      {"Hangul syllable han", U'\uD55C', WidthClass::kWide},
      {"last Hangul syllable", U'\uD7A3', WidthClass::kWide},
      {"Hangul jungseong after the syllables", U'\uD7B0', WidthClass::kOther},
      {"halfwidth Hangul letter", U'\uFFA1', WidthClass::kOther},
      {"first compatibility ideograph", U'\uF900', WidthClass::kWide},
      {"compatibility ideograph FA6D", U'\uFA6D', WidthClass::kWide},
      {"last assigned compatibility ideograph", U'\uFAD9', WidthClass::kWide},
      {"private use before them", U'\uF8FF', WidthClass::kAmbiguous},
      {"Latin ligature ff after them", U'\uFB00', WidthClass::kOther},
      {"supplement compatibility ideograph", U'\U0002F800', WidthClass::kWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidthClassOf(c.c), c.want);
  }
}

// What the publishers of the Unicode data say about each code point, written
// into the build tree by tests/unicode/unicode_oracle.py: the npm package's own
// East_Asian_Width function, and a reading of UnicodeData.txt and
// CaseFolding.txt that shares no code with the generator of the tables.
struct Inputs {
  // Code points that no input line covers keep these defaults, neutral width and unassigned.
  std::vector<std::string> eaw = std::vector<std::string>(kCodePoints, "N");
  std::vector<std::string> gc = std::vector<std::string>(kCodePoints, "Cn");
  // A code point without an entry maps to itself.
  std::map<char32_t, char32_t> upper;
  std::map<char32_t, char32_t> fold;
};

bool ReadInputs(const char* path, Inputs& inputs) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string kind;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // For upper and fold the two hex numbers are a code point and its mapping, so "upper 61 41"
    // stores 0x61 -> 0x41. For the other kinds they are the first and last code point of a range,
    // both included, and the value follows.
    fields >> kind >> std::hex >> first >> second;
    if (kind == "upper" || kind == "fold") {
      (kind == "upper" ? inputs.upper : inputs.fold)[first] = second;
      continue;
    }
    std::string value;
    fields >> value;
    auto& column = kind == "eaw" ? inputs.eaw : inputs.gc;
    for (std::uint32_t c = first; c <= second; ++c) {
      column[c] = value;
    }
  }
  return true;
}

// The width rules restated from the inputs, independently of the generator.
WidthClass ExpectedWidthClass(char32_t c, const std::string& eaw,
                              const std::string& gc) {
  // Must come before the width property: U+302A has category Mn and width W, and would otherwise
  // come out wide.
  if (gc == "Mn" || gc == "Me" || gc == "Cf") {
    return WidthClass::kZero;
  }
  // The category test above misses these: the C1 controls are Cc, the separators Zl and Zp, and
  // the two noncharacters Cn.
  if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE ||
      c == 0xFFFF) {
    return WidthClass::kZero;
  }
  if (eaw == "W" || eaw == "F") {
    return WidthClass::kWide;
  }
  // The regional indicators have neutral width in the Unicode data, so the W and F test does not
  // catch them.
  if (c >= 0x1F1E6 && c <= 0x1F1FF) {
    return WidthClass::kWide;
  }
  // U+FFFD is ambiguous in the data but has to count as kOther.
  if (eaw == "A" && c != 0xFFFD) {
    return WidthClass::kAmbiguous;
  }
  // Narrow, halfwidth and neutral characters end here, and so do the controls below U+0080, such
  // as line feed.
  return WidthClass::kOther;
}

TEST(UnicodeTables, AgreeWithTheirInputsAtEveryCodePoint) {
  // ctest names the oracle in the build tree; nothing to compare is never a
  // pass.
  const char* const oracle = std::getenv("KELVARA_UNICODE_ORACLE");
  Inputs inputs;
  // The null test comes first, so ReadInputs never gets a null path. FAIL returns from the test,
  // which keeps the loop below from running on default columns.
  if (oracle == nullptr || !ReadInputs(oracle, inputs)) {
    FAIL() << "the Unicode oracle is missing"
           << (oracle == nullptr ? std::string(" (run this test with ctest)")
                                 : std::string(" at ") + oracle)
           << ": run tools/fetch_unicode_inputs.sh, then build again (the "
              "build writes the oracle with node)";
  }
  // Indexed by the numeric value of GeneralCategory, so the order here must follow the enumerators
  // exactly, with Cn at 0.
  const char* const kNames[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc",
                                "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
                                "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs",
                                "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
  std::size_t mismatches = 0;
  // Stops after ten mismatching code points, so that a table wrong throughout does not flood the
  // output with up to 1,114,112 failures.
  for (char32_t c = 0; c < kCodePoints && mismatches < 10; ++c) {
    const std::string& eaw = inputs.eaw[c];
    const std::string& gc = inputs.gc[c];
    const auto upper = inputs.upper.find(c);
    const auto fold = inputs.fold.find(c);
    const bool ok =
        WidthClassOf(c) == ExpectedWidthClass(c, eaw, gc) &&
        gc == kNames[static_cast<int>(GeneralCategoryOf(c))] &&
        SimpleUppercase(c) ==
            (upper == inputs.upper.end() ? c : upper->second) &&
        SimpleCaseFold(c) == (fold == inputs.fold.end() ? c : fold->second);
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << "code point " << std::hex
                    << static_cast<std::uint32_t>(c) << " (eaw " << eaw
                    << ", gc " << gc << ")";
    }
  }
}

}  // namespace
}  // namespace kelvara::unicode
