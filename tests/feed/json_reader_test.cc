#include "feed/json_reader.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <string_view>

namespace kelvara {
namespace {

// Strings are scanned sixteen bytes at a time while no byte needs a look, and
// stretches of multi-byte sequences one sequence at a time: every byte that
// does must be seen wherever it falls, in the first window, a later one or the
// bytes after the last whole one.
TEST(JsonReader, SeesEveryByteThatNeedsALookAtEveryOffset) {
  struct Case {
    std::string in;    // inside the quotes, after the padding
    std::string want;  // the decoded text, or "error" when reading fails
    bool in_place;     // read in place, the value is the text's own bytes
  };
  const Case cases[] = {
      {"\\n", "\n", false},
      {"\\\"", "\"", false},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"\xFF", "\xEF\xBF\xBD", false},
      {"\x01", "error", false},
      {"\x1F", "error", false},
      {"\x7F", "\x7F", true},
      {" ", " ", true},
      // Lone bytes whose low seven bits are a quote, a backslash or a control
      // byte, and well-formed sequences that hold such bytes.
      {"\xA2", "\xEF\xBF\xBD", false},
      {"\xDC", "\xEF\xBF\xBD", false},
      {"\x80", "\xEF\xBF\xBD", false},
      {"\xC2\xA2", "\xC2\xA2", true},
      {"\xDC\x80", "\xDC\x80", true},
      // Stretches of three-byte sequences, and what may end one.
      {"美元", "美元", true},
      {"美元\\n", "美元\n", false},
      {"美\xE7\xBE", "美\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"美\x01", "error", false},
      {"\xE0\xA0\x80\xED\x9F\xBF", "\xE0\xA0\x80\xED\x9F\xBF", true},
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const Case& c : cases) {
    for (std::size_t pad = 0; pad < 40; ++pad) {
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
      // In place: the same value, viewing the text itself exactly when no
      // byte of it needed decoding.
      JsonReader in_place(text);
      ASSERT_TRUE(in_place.PeekKind(kind));
      std::string_view view;
      bool in_text = false;
      bool over = false;
      std::string scratch;
      if (in_place.ReadStringInPlace(view, in_text, scratch, 1 << 20, over) &&
          in_place.Finish()) {
        EXPECT_EQ(view, want);
        EXPECT_EQ(in_text, c.in_place);
        EXPECT_EQ(in_text, view.data() == text.data() + 1);
      } else {
        EXPECT_EQ("error", c.want) << in_place.error();
      }
    }
  }
}

// A member's key is read in one pass when it stands in the compact form,
// `,"key":`; any other form reads alike by the steps of the grammar, and fails
// with the same text.
TEST(JsonReader, ReadsMembersAlikeWithOrWithoutWhiteSpace) {
  struct Case {
    std::string json;
    std::string want;  // the keys read, each followed by ';', then the error
  };
  const Case cases[] = {
      {R"({"a":1,"bb":2})", "a;bb;"},
      {"{ \"a\" : 1 , \"bb\"\t:\n2 }", "a;bb;"},
      {R"({"a":1, "bb":2})", "a;bb;"},
      {R"({"a" :1,"bb" :2})", "a;bb;"},
      {R"({"a\u0062":1,"\n":2})", "ab;\n;"},
      {R"({"é":1})", "é;"},
      {R"({"a":1,"a":2})", "a;a;"},
      {R"({"a":1"b":2})",
       "a;invalid character '\"' after object key:value pair"},
      {R"({"a":1,,"b":2})",
       "a;invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,"b"})", "a;invalid character '}' after object key"},
      {R"({"a":1,"b""c":2})", "a;invalid character '\"' after object key"},
      {R"({"a":1,"b)", "a;unexpected end of JSON input"},
      {R"({"a":1,"b")", "a;unexpected end of JSON input"},
      {R"({"a":1,"b":)", "a;b;unexpected end of JSON input"},
      {"{\"a\x01\":1}", "invalid character '\\x01' in string literal"},
      {R"({,"a":1})",
       "invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,})",
       "a;invalid character '}' looking for beginning of object key string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    JsonReader reader(c.json);
    JsonReader::Kind kind;
    ASSERT_TRUE(reader.PeekKind(kind));
    ASSERT_TRUE(reader.EnterObject());
    std::string got;
    std::string_view key;
    std::string scratch;
    bool long_key = false;
    while (reader.NextMember(key, scratch, 64, long_key)) {
      got.append(key).append(";");
      if (!reader.SkipValue()) {
        break;
      }
    }
    if (reader.ok() && !reader.Finish()) {
      ADD_FAILURE() << reader.error();
    }
    if (!reader.ok()) {
      got += reader.error();
    }
    EXPECT_EQ(got, c.want);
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
  // Appended piece by piece: g++ 12 for armhf takes `"..." + std::string&&`
  // for an overlapping copy (-Wrestrict).
  std::string long_escaped = "\"";
  long_escaped.append(1000, 'k').append("\\n\"");
  std::string text = "{";
  text.append(long_escaped).append(R"(:1,"\u0061":2,")");
  text.append(1000, 'p').append(R"(":3})");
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

// The buffer a bounded read leaves is the memory the text takes: never sized
// to the limit ahead of the text, never beyond the limit, and a buffer beyond
// the limit that the caller passed in is not kept.
TEST(JsonReader, HoldsABufferNoLargerThanTheTextNeeds) {
  struct Case {
    const char* name;
    std::string value;  // inside the quotes
    std::size_t limit;
    std::size_t old_buffer;  // capacity of the text passed in
    std::size_t max_buffer;  // the most the text may hold after
    bool over;
  };
  const std::size_t kDecoded =
      300'000;  // 100,000 ill-formed bytes, each U+FFFD
  const Case cases[] = {
      {"a long text under a far limit", std::string(kDecoded / 3, '\xff'),
       std::size_t{64} << 20, 0, kDecoded + kDecoded / 8, false},
      {"a long text at its limit", std::string(kDecoded / 3, '\xff'), kDecoded,
       0, kDecoded, false},
      {"a long text past its limit", std::string(kDecoded / 3, '\xff'),
       kDecoded - 1, 0, kDecoded - 1, true},
      {"a short text after a big buffer", "abc", 100, 1 << 20, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = "\"" + c.value + "\"";
    JsonReader reader(json);
    JsonReader::Kind kind;
    ASSERT_TRUE(reader.PeekKind(kind));
    std::string text;
    text.reserve(c.old_buffer);
    bool over = false;
    ASSERT_TRUE(reader.ReadString(text, c.limit, over));
    EXPECT_LE(text.capacity(), c.max_buffer);
    EXPECT_EQ(over, c.over);
  }
}

// SkipValue passes exactly one value, however it nests, and checks it as
// strictly as the reads do.
TEST(JsonReader, SkipsExactlyOneValue) {
  struct Case {
    std::string value;
    std::string error;  // empty when it is well-formed
  };
  const Case cases[] = {
      {"[]", ""},
      {"{}", ""},
      {R"([[],[{}],{"a":[]}])", ""},
      {R"({"a":{"b":[1,"x",null]},"c":{},"d":[true,false]})", ""},
      {R"("s\n")", ""},
      {"-1.5e3", ""},
      {"null", ""},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {R"({"a"})", "invalid character '}' after object key"},
      {R"({"a":1,})",
       "invalid character '}' looking for beginning of object key string"},
      {R"([{"a":[1 2]}])", "invalid character '2' after array element"},
      {"[[", "unexpected end of JSON input"},
      {R"({"a":[}])", "invalid character '}' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = c.value + " 7";
    JsonReader reader(text);
    const bool skipped = reader.SkipValue();
    if (!c.error.empty()) {
      EXPECT_FALSE(skipped);
      EXPECT_EQ(reader.error(), c.error);
      continue;
    }
    ASSERT_TRUE(skipped) << reader.error();
    // The value after it is read as it stands.
    JsonReader::Kind kind;
    ASSERT_TRUE(reader.PeekKind(kind));
    std::string_view token;
    bool integral = false;
    ASSERT_TRUE(reader.ReadNumber(token, integral));
    EXPECT_EQ(token, "7");
    EXPECT_TRUE(reader.Finish());
  }
}

// Skipping takes the same stack at any depth: a value nested as deep as the
// reader allows is skipped on a thread with a 32 KiB stack, which a frame per
// level would overflow.
TEST(JsonReader, SkipsTheDeepestValueOnASmallStack) {
  std::string deep;
  for (int i = 0; i < JsonReader::kMaxDepth; ++i) {
    deep += i % 2 == 0 ? "{\"k\":" : "[";
  }
  for (int i = JsonReader::kMaxDepth - 1; i >= 0; --i) {
    deep += i % 2 == 0 ? "}" : "]";
  }
  struct Run {
    const std::string* text;
    bool ok = false;
    std::string error;
  } run{&deep, false, {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{32} << 10), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  Run& r = *static_cast<Run*>(arg);
                  JsonReader reader(*r.text);
                  r.ok = reader.SkipValue() && reader.Finish();
                  if (!r.ok) {
                    r.error = reader.error();
                  }
                  return nullptr;
                },
                &run),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(run.ok) << run.error;
}

}  // namespace
}  // namespace kelvara
