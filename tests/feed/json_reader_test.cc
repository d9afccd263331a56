#include "feed/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvara {
namespace {

// Strings are scanned eight bytes at a time while no byte needs a look: every
// byte that does must be seen wherever it falls in such a stretch.
TEST(JsonReader, SeesEveryByteThatNeedsALookAtEveryOffset) {
  struct Case {
    std::string in;    // inside the quotes, after the padding
    std::string want;  // the decoded text, or "error" when reading fails
  };
  const Case cases[] = {
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\x01", "error"},
      {"\x1F", "error"},
      {"\x7F", "\x7F"},
      {" ", " "},
  };
  for (const Case& c : cases) {
    for (std::size_t pad = 0; pad < 20; ++pad) {
      SCOPED_TRACE(testing::Message()
                   << "case " << &c - cases << " after " << pad << " bytes");
      const std::string padding(pad, 'a');
      std::string text = "\"";
      text.append(padding).append(c.in).append(padding).append("\"");
      std::string want = padding;
      want.append(c.want).append(padding);
      JsonReader reader(text);
      JsonReader::Kind kind;
      ASSERT_TRUE(reader.PeekKind(kind));
      std::string got;
      if (reader.ReadString(got) && reader.Finish()) {
        EXPECT_EQ(got, want);
      } else {
        EXPECT_EQ("error", c.want) << reader.error();
      }
    }
  }
}

// A bounded read builds a prefix of whole pieces up to the limit, and still
// checks the rest of the string: its errors win over the limit.
TEST(JsonReader, StopsBuildingAtTheLimitButChecksToTheEnd) {
  struct Case {
    std::string json;
    std::size_t limit;
    bool ok;
    bool over;
    std::string want;  // the text built
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {R"("abc")", 3, true, false, "abc"},
      {R"("abcd")", 3, true, true, ""},  // the plain run is one piece
      {"\"ab\xff\"", 4, true, true, "ab"},
      {"\"ab\xff\"", 5, true, false, "ab" + fffd},
      {R"("a\u4e2d")", 3, true, true, "a"},
      {R"("a\n\q")", 1, false, true, "a"},
      {"\"a\xff"
       "b\x01\"",
       1, false, true, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    JsonReader reader(c.json);
    JsonReader::Kind kind;
    ASSERT_TRUE(reader.PeekKind(kind));
    std::string got = "old";
    bool over = false;
    EXPECT_EQ(reader.ReadString(got, c.limit, over) && reader.Finish(), c.ok);
    EXPECT_EQ(over, c.over);
    EXPECT_EQ(got, c.want);
  }
}

// A key that needs decoding is built only up to the bound; a plain ASCII key
// is viewed in place whatever its length.
TEST(JsonReader, BuildsKeysOnlyUpToTheBound) {
  const std::string long_escaped = "\"" + std::string(1000, 'k') + "\\n\"";
  const std::string text = "{" + long_escaped + R"(:1,"\u0061":2,")" +
                           std::string(1000, 'p') + R"(":3})";
  JsonReader reader(text);
  JsonReader::Kind kind;
  ASSERT_TRUE(reader.PeekKind(kind));
  ASSERT_TRUE(reader.EnterObject());
  std::string_view key;
  std::string scratch;
  bool long_key = false;
  ASSERT_TRUE(reader.NextMember(key, scratch, 8, long_key));
  EXPECT_TRUE(long_key);
  EXPECT_EQ(key, "");
  EXPECT_LE(scratch.size(), 8u);
  ASSERT_TRUE(reader.SkipValue());
  ASSERT_TRUE(reader.NextMember(key, scratch, 8, long_key));
  EXPECT_FALSE(long_key);
  EXPECT_EQ(key, "a");
  ASSERT_TRUE(reader.SkipValue());
  ASSERT_TRUE(reader.NextMember(key, scratch, 8, long_key));
  EXPECT_FALSE(long_key);
  EXPECT_EQ(key, std::string(1000, 'p'));
  ASSERT_TRUE(reader.SkipValue());
  EXPECT_FALSE(reader.NextMember(key, scratch, 8, long_key));
  EXPECT_TRUE(reader.ok());
}

}  // namespace
}  // namespace kelvara
