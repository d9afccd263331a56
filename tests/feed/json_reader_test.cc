#include "feed/json_reader.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelvara
