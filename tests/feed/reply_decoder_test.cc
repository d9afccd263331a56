/*
 * Runs reply bodies through DecodeGetLatestBody and checks the code, the records, the exact error
 * texts and the memory that decoded texts may use. The decoder returns the code in its result and
 * passes the records to a sink, here a RecordCollector, which also sets the room a record may fill
 * and keeps the views of the shown texts. Most tests are tables of JSON bodies: ExpectDecodes
 * handles those that must succeed, and Decode serves where only the result matters. Bodies are
 * kept alive while their records are examined, because a shown text may be a view into the body.
 */
#include "feed/reply_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/record_collector.h"

namespace kelvara {

// Shows a record's fields when an expectation fails.
void PrintTo(const GetLatestData& d, std::ostream* os) {
  *os << "{" << d.CurrencyType << "|" << d.CurrencyCHName << "|"
      << d.CurrencyENName << "|" << d.Reference << "|" << d.ForeignBuy << "|"
      << d.ForeignSell << "|" << d.CashBuy << "|" << d.CashSell << "|"
      << d.PublishDate << "|" << d.PublishTime << "}";
}

namespace {

// Stands in the decoded text for an ill-formed byte or a lone surrogate.
constexpr char kFffd[] = "\uFFFD";

// The defaults are code 0 and no records, so a bare {} in a table means that the body decodes and
// leaves nothing behind.
struct Want {
  std::int32_t code = 0;
  std::vector<GetLatestData> data;
};

Want WantCode(std::int32_t code) {
  Want want;
  want.code = code;
  return want;
}

// A reply of one record whose currencyCHName is `text`.
Want WantText(std::string text) {
  Want want;
  want.data.resize(1);
  want.data[0].CurrencyCHName = std::move(text);
  return want;
}

Want WantData(std::vector<GetLatestData> data) {
  Want want;
  want.data = std::move(data);
  return want;
}

using TextField = std::string GetLatestData::*;

// Sets the listed fields through member pointers and leaves the others empty, so a case names only
// the fields its body fills.
GetLatestData Record(
    std::initializer_list<std::pair<TextField, const char*>> fields) {
  GetLatestData record;
  for (const auto& [field, text] : fields) {
    record.*field = text;
  }
  return record;
}

struct Case {
  const char* name;
  std::string body;
  Want want;
};

// Decodes one body that must succeed and compares everything it left. The message is expected to
// be empty whatever the body says, since its text is checked but not built. A failed ASSERT leaves
// this function alone, so the caller's loop goes on to its next case.
void ExpectDecodes(const Case& c) {
  SCOPED_TRACE(c.name);
  testing::RecordCollector records;
  const Result<GetLatestBody> got = DecodeGetLatestBody(c.body, records);
  ASSERT_TRUE(got.ok()) << got.error().text;
  EXPECT_EQ(got.value().Code, c.want.code);
  EXPECT_EQ(got.value().Message, "");
  EXPECT_EQ(records.records, c.want.data);
  // The decoder must also make its calls to the sink in the right order, which the records alone
  // would not prove.
  EXPECT_EQ(records.misordered_calls, 0);
}

// The decoder's result for `body`, the records dropped.
Result<GetLatestBody> Decode(const std::string& body) {
  // The collector ends with this function, so only the code or the error can be examined by the
  // caller.
  testing::RecordCollector records;
  return DecodeGetLatestBody(body, records);
}

TEST(DecodeGetLatestBody, DecodesEveryFieldAndKeepsRecordOrder) {
  const std::string body = R"({"code":0,"message":"成功","data":[
    {"currencyType":"1","currencyCHName":"美元","currencyENName":"USD","reference":"r",
     "foreignBuy":"713.45","foreignSell":"716.44","cashBuy":"707.73","cashSell":"716.44",
     "publishDate":"2026-01-02","publishTime":"10:30:00"},
    {"currencyCHName":"欧元","foreignBuy":"0.10"}]})";
  // The message, currencyType and reference are shown nowhere: never built.
  Want want;
  // The first record is written by position: the empty first and fourth texts are currencyType and
  // reference, although the body gives them as "1" and "r".
  want.data = {
      {"", "美元", "USD", "", "713.45", "716.44", "707.73", "716.44",
       "2026-01-02", "10:30:00"},
      Record({{&GetLatestData::CurrencyCHName, "欧元"},
              {&GetLatestData::ForeignBuy, "0.10"}}),
  };
  ExpectDecodes({"full reply", body, want});
}

TEST(DecodeGetLatestBody, MatchesKeysExactlyFirstThenIgnoringCase) {
  const Case cases[] = {
      {"upper-case code", R"({"CODE":5})", WantCode(5)},
      {"mixed-case record keys",
       R"({"data":[{"CURRENCYCHNAME":"美元","cashbuy":"1"}]})",
       WantData({Record({{&GetLatestData::CurrencyCHName, "美元"},
                         {&GetLatestData::CashBuy, "1"}})})},
      {"long s in a record key", "{\"data\":[{\"ca\u017FhSell\":\"2\"}]}",
       WantData({Record({{&GetLatestData::CashSell, "2"}})})},
      {"escaped key matches after decoding", R"({"c\u006fde":3})", WantCode(3)},
      {"near miss is skipped", R"({"codes":3,"cod":4,"data ":5})", {}},
      {"a key one byte off, first, middle or last, is skipped",
       R"({"data":[{"dashBuy":"1","cashSelm":"2","currencyCIName":"3",)"
       R"("publishDatf":"4","xurrencyENName":"5","cashBuY":"6"}]})",
       WantData({Record({{&GetLatestData::CashBuy, "6"}})})},
      {"kelvin sign is not k", "{\"\u212Aode\":3}", {}},
      {"exact then folded: folded wins as the later key",
       R"({"code":1,"CODE":2})", WantCode(2)},
      {"folded then exact: exact wins as the later key",
       R"({"CODE":2,"code":1})", WantCode(1)},
      {"duplicate exact keys: later wins", R"({"code":1,"code":2})",
       WantCode(2)},
      {"duplicate record keys: later wins",
       R"({"data":[{"cashBuy":"1","CashBuy":"2","cashBuy":"3"}]})",
       WantData({Record({{&GetLatestData::CashBuy, "3"}})})},
      {"later data replaces the whole list",
       R"({"data":[{"cashBuy":"1"},{}],"data":[{"cashSell":"2"}]})",
       WantData({Record({{&GetLatestData::CashSell, "2"}})})},
      {"unknown keys skipped whatever valid JSON they hold",
       R"({"x":{"a":[1,-2.5e+3,{"b":null}],"c":true,"d":false},"code":0,"y":"z","data":[{"q":[[]],"cashBuy":"1"}]})",
       WantData({Record({{&GetLatestData::CashBuy, "1"}})})},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c);
  }
}

// Null is accepted wherever a typed value is, and sets nothing: code 7 followed by a null code
// stays 7, and a null data keeps the list already read. An element of data is different, as a null
// there still makes an empty record, so [null, {...}, null] gives three records in their places.
TEST(DecodeGetLatestBody, NullLeavesAFieldAsItWas) {
  const Case cases[] = {
      {"bare null", "null", {}},
      {"bare null with white space", " \t\r\nnull\n", {}},
      {"empty object", "{}", {}},
      {"only code 0", R"({"code":0})", {}},
      {"null code keeps earlier value", R"({"code":7,"code":null})",
       WantCode(7)},
      {"null data keeps earlier list", R"({"data":[{}],"data":null})",
       WantData({GetLatestData{}})},
      {"null data alone is empty", R"({"data":null})", {}},
      {"empty data", R"({"data":[]})", {}},
      {"null text keeps earlier text",
       R"({"data":[{"cashBuy":"1","cashBuy":null}]})",
       WantData({Record({{&GetLatestData::CashBuy, "1"}})})},
      {"null element is an empty record",
       R"({"data":[null,{"cashBuy":"1"},null]})",
       WantData({GetLatestData{}, Record({{&GetLatestData::CashBuy, "1"}}),
                 GetLatestData{}})},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c);
  }
}

// A shown text that is its own bytes in the body views it there and says so;
// one that had to be decoded views its field and says that; an absent or null
// one is empty and lies nowhere. The last of duplicate keys decides.
TEST(DecodeGetLatestBody, SaysWhichShownTextsLieInTheBody) {
  // One record whose cashBuy is examined: the JSON object, the text it must give, and whether that
  // text must lie inside the body.
  struct InBodyCase {
    const char* name;
    const char* record;
    const char* want;
    bool in_body;
  };
  // Only control characters below 0x20 must be escaped in JSON, so the raw 0x7f stays as it is and
  // can be viewed. An escape or a replaced byte changes the bytes, so those texts have to be
  // built. With duplicates the flag follows the last text, and a null leaves both the text and the
  // flag alone.
  const InBodyCase cases[] = {
      {"plain", R"({"cashBuy":"705.04"})", "705.04", true},
      {"empty", R"({"cashBuy":""})", "", true},
      {"an escape", R"({"cashBuy":"705\u002e04"})", "705.04", false},
      {"an ill-formed byte", "{\"cashBuy\":\"7\xff\"}", "7\uFFFD", false},
      {"a control JSON lets stand", "{\"cashBuy\":\"7\x7f\"}", "7\x7f", true},
      {"absent", R"({})", "", false},
      {"null", R"({"cashBuy":null})", "", false},
      {"plain after decoded", R"({"cashBuy":"\u0031","cashBuy":"2"})", "2",
       true},
      {"decoded after plain", R"({"cashBuy":"2","cashBuy":"\u0031"})", "1",
       false},
      {"null after plain", R"({"cashBuy":"2","cashBuy":null})", "2", true},
      {"key in another case", R"({"CASHBUY":"2"})", "2", true},
  };
  for (const InBodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A named string, because the shown text may point into it until the checks below are done.
    const std::string body = std::string(R"({"data":[)") + c.record + "]}";
    testing::RecordCollector records;
    ASSERT_TRUE(DecodeGetLatestBody(body, records).ok());
    ASSERT_EQ(records.shown_texts.size(), 1u);
    const ShownText& got = records.shown_texts[0].CashBuy;
    EXPECT_EQ(got.in_body, c.in_body);
    EXPECT_EQ(records.records[0].CashBuy, c.want);
    if (c.in_body) {
      // Comparing pointers into different objects with the built-in operator gives no dependable
      // order, and a wrong view could point anywhere; std::less_equal orders any two pointers.
      const std::less_equal<const char*> at_most;
      // Both ends are tested, so a text that starts in the body and runs past it fails. An empty
      // text passes if its position is in the body.
      EXPECT_TRUE(at_most(body.data(), got.text.data()) &&
                  at_most(got.text.data() + got.text.size(),
                          body.data() + body.size()));
    }
  }
}

// Tries both ends of the range. The smallest value is written as -2147483647 - 1 because
// 2147483648 does not fit an int, so a minus sign before it would not give an int.
TEST(DecodeGetLatestBody, AcceptsTheWholeSigned32BitRangeForCode) {
  const Case cases[] = {
      {"minus one", R"({"code":-1})", WantCode(-1)},
      {"minus zero", R"({"code":-0})", WantCode(0)},
      {"largest", R"({"code":2147483647})", WantCode(2147483647)},
      {"smallest", R"({"code":-2147483648})", WantCode(-2147483647 - 1)},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c);
  }
}

// `json_text` as a string in the places the decoder reads one: a shown
// field, then the places whose text is only checked.
std::string Text(const std::string& json_text) {
  // The text goes in without any escaping, so a case can place raw bytes and broken escapes
  // directly between the quotes.
  return R"({"data":[{"currencyCHName":")" + json_text + R"("}]})";
}
// Gives six bodies: the text as message, as currencyType, as reference, under an unknown key,
// deeper inside an unknown value, and as a key itself. Only the two for record fields contain
// data, which the test of well-formed text relies on to know whether to expect a record.
std::vector<std::string> CheckedOnly(const std::string& json_text) {
  const std::string quoted = "\"" + json_text + "\"";
  return {R"({"message":)" + quoted + "}",
          R"({"data":[{"currencyType":)" + quoted + "}]}",
          R"({"data":[{"reference":)" + quoted + "}]}",
          R"({"x":)" + quoted + "}",
          R"({"x":{"y":[)" + quoted + "]}}",
          "{" + quoted + ":1}"};
}

TEST(DecodeGetLatestBody, DecodesTextLeniently) {
  const std::string fffd = kFffd;
  const Case cases[] = {
      {"escapes", Text(R"(\"\\\/\b\f\n\r\t\u00e9\u4E2D)"),
       WantText("\"\\/\b\f\n\r\t\u00e9\u4e2d")},
      {"raw UTF-8 passes", Text("美元 €"), WantText("美元 €")},
      {"escaped NUL kept", Text(R"(a\u0000b)"),
       WantText(std::string("a\0b", 3))},
      {"invalid byte",
       Text("a\xff"
            "b"),
       WantText("a" + fffd + "b")},
      {"truncated sequence: one per byte", Text("\xe5\xb8"),
       WantText(fffd + fffd)},
      {"overlong form", Text("\xc0\xaf"), WantText(fffd + fffd)},
      {"encoded surrogate", Text("\xed\xa0\x80"), WantText(fffd + fffd + fffd)},
      {"proper pair", Text(R"(\ud83d\ude00)"), WantText("\U0001F600")},
      {"lone high surrogate", Text(R"(\ud800)"), WantText(fffd)},
      {"lone low surrogate", Text(R"(x\udc00y)"), WantText("x" + fffd + "y")},
      {"high then text", Text(R"(\ud800x)"), WantText(fffd + "x")},
      {"high then a non-surrogate escape", Text(R"(\ud800\u0041)"),
       WantText(fffd + "A")},
      {"high then a proper pair", Text(R"(\ud800\ud83d\ude00)"),
       WantText(fffd + "\U0001F600")},
      {"low then high", Text(R"(\udc00\ud800)"), WantText(fffd + fffd)},
      {"invalid byte in a key still skips", "{\"\xff\":1}", {}},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c);
  }
}

// Text that nothing shows is not built, but checked as strictly: the same
// errors, at the same bytes.
TEST(DecodeGetLatestBody, ChecksTextItDoesNotBuildAsStrictly) {
  // A text that must fail, and the one error it must give in each of the places it is put.
  struct ErrorCase {
    std::string json_text;
    std::string error;
  };
  const ErrorCase cases[] = {
      {"a\nb", "invalid character '\\x0a' in string literal"},
      {R"(\x41)", "invalid character 'x' in string escape code"},
      {R"(\u12)", "invalid character '\"' in \\u hexadecimal character escape"},
      {R"(\ud800\u12)",
       "invalid character '\"' in \\u hexadecimal character escape"},
      {"\xff\xfe\\q", "invalid character 'q' in string escape code"},
  };
  for (const ErrorCase& c : cases) {
    for (const std::string& body : CheckedOnly(c.json_text)) {
      SCOPED_TRACE(body);
      const Result<GetLatestBody> got = Decode(body);
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text, c.error);
    }
  }
  // A proper pair, lone surrogates and ill-formed bytes are all accepted here, as they are in a
  // shown text. A body with data must give one empty record, since neither of its fields is built;
  // the others give none.
  for (const std::string& body : CheckedOnly(R"(\ud83d\ude00 \ud800 \udc00 )"
                                             "\xff\xc0\xaf美元")) {
    SCOPED_TRACE(body);
    ExpectDecodes({"well-formed", body,
                   body.find("data") == std::string::npos
                       ? Want{}
                       : WantData({GetLatestData{}})});
  }
  // The two long s characters fold to s, so this key is message. Its text is never kept, so a
  // wrong type is what shows that the key was recognized; an unknown key would have let the number
  // pass.
  EXPECT_EQ(Decode(R"({"me\u017F\u017Fage":1})").error().text,
            "cannot decode JSON number into message: want string or null");
}

// Pins the exact error for bodies that are not one JSON value and for values of the wrong type. An
// error names the field in its usual spelling even when the key came in another case, as with
// PUBLISHDATE. A value under an unknown key is skipped but still has to be valid JSON.
TEST(DecodeGetLatestBody, FailsOnAnythingButExactlyOneWellTypedValue) {
  struct ErrorCase {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::string eof = "unexpected end of JSON input";
  // The number 01 ends after its 0, so the 1 is reported as a stray character after the pair. A
  // byte-order mark has its own error only at the very start; after white space it is an ordinary
  // bad character. Code is judged by how it is written: 0.0 and 1e2 are whole numbers in value and
  // are refused all the same.
  const ErrorCase cases[] = {
      // Not exactly one JSON value.
      {"empty body", "", eof},
      {"white space only", " \n", eof},
      {"HTML page", "<html><body>502</body></html>",
       "invalid character '<' looking for beginning of value"},
      {"text after the value", R"({"code":0} x)",
       "invalid character 'x' after top-level value"},
      {"two values", "{}{}", "invalid character '{' after top-level value"},
      {"null twice", "null null",
       "invalid character 'n' after top-level value"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "invalid byte-order mark before the JSON value"},
      {"byte-order mark after white space", " \xEF\xBB\xBF{}",
       "invalid character '\\xef' looking for beginning of value"},
      {"truncated object", R"({"code":)", eof},
      {"truncated string", R"({"message":"ab)", eof},
      {"trailing comma", R"({"code":0,})",
       "invalid character '}' looking for beginning of object key string"},
      {"trailing comma in array", R"({"data":[{},]})",
       "invalid character ']' looking for beginning of value"},
      {"missing colon", R"({"code" 0})",
       "invalid character '0' after object key"},
      {"missing comma", R"({"code":0 "data":[]})",
       "invalid character '\"' after object key:value pair"},
      {"missing comma in array", R"({"data":[{} {}]})",
       "invalid character '{' after array element"},
      {"unquoted key", "{code:0}",
       "invalid character 'c' looking for beginning of object key string"},
      {"single quotes", "{'code':0}",
       "invalid character '\\'' looking for beginning of object key string"},
      {"leading zero", R"({"code":01})",
       "invalid character '1' after object key:value pair"},
      {"lone minus", R"({"code":-})",
       "invalid character '}' in numeric literal"},
      {"fraction without digits", R"({"x":1.})",
       "invalid character '}' in numeric literal"},
      {"NaN", R"({"x":NaN})",
       "invalid character 'N' looking for beginning of value"},
      {"bad literal", R"({"x":tru})", "invalid character '}' in literal true"},
      {"raw control character in text", Text("a\nb"),
       "invalid character '\\x0a' in string literal"},
      {"bad escape", Text(R"(\x41)"),
       "invalid character 'x' in string escape code"},
      {"short unicode escape", Text(R"(\u12)"),
       "invalid character '\"' in \\u hexadecimal character escape"},
      {"bad escape after a high surrogate", Text(R"(\ud800\u12)"),
       "invalid character '\"' in \\u hexadecimal character escape"},
      {"bad value under an unknown key", R"({"x":[1,}],"code":0})",
       "invalid character '}' looking for beginning of value"},
      // Wrong JSON types.
      {"body is an array", "[]",
       "cannot decode JSON array into the reply body: want object or null"},
      {"body is a string", R"("x")",
       "cannot decode JSON string into the reply body: want object or null"},
      {"body is a number", "0",
       "cannot decode JSON number into the reply body: want object or null"},
      {"body is a boolean", "true",
       "cannot decode JSON boolean into the reply body: want object or null"},
      {"code as text", R"({"code":"0"})",
       "cannot decode JSON string into code: want integer or null"},
      {"code as boolean", R"({"code":false})",
       "cannot decode JSON boolean into code: want integer or null"},
      {"code with fraction", R"({"code":1.5})",
       "cannot decode JSON number 1.5 into code: want an integer without "
       "fraction or "
       "exponent"},
      {"code with zero fraction", R"({"code":0.0})",
       "cannot decode JSON number 0.0 into code: want an integer without "
       "fraction or "
       "exponent"},
      {"code with exponent", R"({"code":1e2})",
       "cannot decode JSON number 1e2 into code: want an integer without "
       "fraction or "
       "exponent"},
      {"code just above the range", R"({"code":2147483648})",
       "cannot decode JSON number 2147483648 into code: out of the signed "
       "32-bit range"},
      {"code just below the range", R"({"code":-2147483649})",
       "cannot decode JSON number -2147483649 into code: out of the signed "
       "32-bit range"},
      {"code far out of range", R"({"code":123456789012345678901234567890})",
       "cannot decode JSON number 123456789012345678901234567890 into code: "
       "out of the "
       "signed 32-bit range"},
      {"message as number", R"({"message":1})",
       "cannot decode JSON number into message: want string or null"},
      {"data as object", R"({"data":{}})",
       "cannot decode JSON object into data: want array or null"},
      {"data as text", R"({"data":""})",
       "cannot decode JSON string into data: want array or null"},
      {"element as text", R"({"data":[{},"x"]})",
       "cannot decode JSON string into an element of data: want object or "
       "null"},
      {"element as array", R"({"data":[[]]})",
       "cannot decode JSON array into an element of data: want object or null"},
      {"rate as number",
       R"({"code":0,"data":[{"currencyCHName":"美元","cashBuy":707.73}]})",
       "cannot decode JSON number into cashBuy: want string or null"},
      {"rate as boolean", R"({"data":[{"foreignSell":true}]})",
       "cannot decode JSON boolean into foreignSell: want string or null"},
      {"rate as object under a folded key", R"({"data":[{"PUBLISHDATE":{}}]})",
       "cannot decode JSON object into publishDate: want string or null"},
      {"wrong type before well-formed fields",
       R"({"data":[{"cashBuy":[]}],"code":0})",
       "cannot decode JSON array into cashBuy: want string or null"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<GetLatestBody> got = Decode(c.body);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, c.error);
  }
}

// A record's shown texts are charged as they are built: a record may hold its
// room exactly, and one byte more is refused before its text grows past the
// room, however the byte was written. A text that is its own bytes in the body
// is viewed there, never built, and costs nothing.
TEST(DecodeGetLatestBody, ChargesShownTextAgainstTheRecordRoomAsItIsBuilt) {
  const std::string fffd = kFffd;  // three bytes, from one byte or an escape
  struct RoomCase {
    const char* name;
    std::string record;  // a JSON object
    std::uint64_t used;  // the most bytes its built texts hold at once
  };
  // The first case holds one plain byte and two replacements, 1 + 2 * 3 = 7 bytes. The escapes
  // make three bytes for U+4E2D and one for the newline, 4 together. In the duplicate case the
  // first text takes 3 bytes, but it is gone when the 2 bytes of its successor and the 3 of
  // cashSell stand together, so the peak is 5 and not 8.
  const RoomCase cases[] = {
      {"replaced bytes", "{\"cashBuy\":\"a\xff\xff\"}", 1 + 2 * fffd.size()},
      {"escapes", R"({"cashBuy":"\u4e2d\n"})", 4},
      {"a later duplicate replaces the text and its charge",
       R"({"cashBuy":"12\n","cashBuy":"4\n","cashSell":"5\n6"})", 5},
      {"a viewed text costs nothing beside a built one",
       R"({"cashBuy":"123456789","cashSell":"1\n"})", 2},
      {"hidden fields cost nothing",
       R"({"currencyType":"123456789","reference":"123456789","x":"123456789","cashBuy":"1\n"})",
       2},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"data":[)" + c.record + "]}";
    testing::RecordCollector fits;
    // The same body is decoded twice: with exactly the room it needs, and then with one byte less,
    // which must fail.
    fits.room = c.used;
    EXPECT_TRUE(DecodeGetLatestBody(body, fits).ok());
    EXPECT_EQ(fits.records.size(), 1u);
    testing::RecordCollector tight;
    tight.room = c.used - 1;
    const Result<GetLatestBody> got = DecodeGetLatestBody(body, tight);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, "too large");
    EXPECT_TRUE(tight.records.empty());
    // The record that was refused never joined the finished ones, so its partly built fields are
    // read from the collector's current record. These cases build text in cashBuy and cashSell
    // only, so the two sizes are the whole charge.
    const GetLatestData& r = tight.current();
    EXPECT_LE(r.CashBuy.size() + r.CashSell.size(), tight.room);
  }
  // Texts that need no decoding fit a record of no room, and are given whole.
  testing::RecordCollector viewed;
  // With no room at all, a single built byte would be refused, so success proves that both texts
  // were viewed.
  viewed.room = 0;
  ASSERT_TRUE(
      DecodeGetLatestBody(
          R"({"data":[{"currencyCHName":"美元","cashBuy":"12345"}]})", viewed)
          .ok());
  ASSERT_EQ(viewed.records.size(), 1u);
  EXPECT_EQ(viewed.records[0].CurrencyCHName, "美元");
  EXPECT_EQ(viewed.records[0].CashBuy, "12345");
  // The room is the record's, all its built fields together, asked afresh for
  // each record.
  testing::RecordCollector records;
  // The first record builds two texts of 2 bytes, which fill the room of 4. The second builds one
  // text of 4, which fits only if the charge starts again from zero.
  records.room = 4;
  EXPECT_TRUE(
      DecodeGetLatestBody(R"({"data":[{"cashBuy":"1\n","cashSell":"3\n"},)"
                          R"({"publishDate":"12\n4"}]})",
                          records)
          .ok());
  EXPECT_EQ(records.records.size(), 2u);
  // Here 2 bytes and 3 bytes meet in one record, 5 in a room of 4, though each text would fit
  // alone.
  EXPECT_FALSE(
      DecodeGetLatestBody(
          R"({"data":[{"cashBuy":"1\n","publishTime":"34\n"}]})", records)
          .ok());
}

// Regression: a duplicate key blanked a field's charge but kept its buffer, so
// a record's texts could hold many times its room while charged nothing.
// Whatever the keys do, the buffers a record holds stay within its room, but
// for the small ones a sink may keep.
TEST(Regression, Issue26DuplicateKeyReleasesTheBufferItBlanks) {
  const std::string fields[] = {"currencyCHName", "currencyENName",
                                "foreignBuy",     "foreignSell",
                                "cashBuy",        "cashSell"};
  // Each ill-formed byte becomes a three-byte replacement, which also forces the text to be built
  // instead of viewed. One such field fits the room of 400,000 and two together do not.
  const std::string filler(100'000, '\xff');  // 300,000 bytes decoded
  std::string record = "{";
  // Gives each field the long text and then an empty one under the same key, so the next field
  // fits only if the charge was taken back. Six buffers left behind would hold 1,800,000 bytes.
  for (const std::string& f : fields) {
    record.append("\"").append(f).append("\":\"").append(filler);
    record.append("\",\"").append(f).append("\":\"\",");
  }
  // The loop leaves a comma at the end, so one more pair is needed to keep the JSON valid; it also
  // shows that a field can be filled again after it was blanked.
  record += R"("cashSell":"1"})";
  testing::RecordCollector records;
  records.room = 400'000;
  const Result<GetLatestBody> got =
      DecodeGetLatestBody(R"({"data":[)" + record + "]}", records);
  ASSERT_TRUE(got.ok()) << got.error().text;
  ASSERT_EQ(records.records.size(), 1u);
  // Adds up capacities, not sizes, because a blanked string has size 0 and may still hold its old
  // buffer.
  std::size_t held = 0;
  for (const std::string* text :
       {&records.current().CurrencyCHName, &records.current().CurrencyENName,
        &records.current().ForeignBuy, &records.current().ForeignSell,
        &records.current().CashBuy, &records.current().CashSell}) {
    held += text->capacity();
  }
  // Allows 4096 bytes for each of the six fields, far below the 300,000 that one kept buffer would
  // show.
  EXPECT_LE(held, 6 * 4096u);
  EXPECT_EQ(records.records[0].CashSell, "1");
}

// A number quoted in an error is cut to 256 bytes, with its length.
TEST(DecodeGetLatestBody, CutsALongNumberInItsError) {
  const std::string digits(1000, '7');
  const Result<GetLatestBody> integer = Decode(R"({"code":)" + digits + "}");
  ASSERT_FALSE(integer.ok());
  EXPECT_EQ(integer.error().text, "cannot decode JSON number " +
                                      std::string(256, '7') +
                                      "... (1000 bytes) into code: out of the "
                                      "signed 32-bit range");
  // The cut counts the whole number as written: "0." takes 2 of the 256 bytes and leaves 254
  // digits, and the stated length is 1002, not 1000.
  const Result<GetLatestBody> fraction = Decode(R"({"code":0.)" + digits + "}");
  ASSERT_FALSE(fraction.ok());
  EXPECT_EQ(fraction.error().text,
            "cannot decode JSON number 0." + std::string(254, '7') +
                "... (1002 bytes) into code: want an integer without "
                "fraction or exponent");
}

// Nesting `levels` arrays deep in total, counting the reply object as the first
// level.
std::string Nested(int levels) {
  // The object is one level, so levels - 1 arrays go inside it: 512 levels need 511 opening
  // brackets.
  return R"({"x":)" + std::string(static_cast<std::size_t>(levels - 1), '[') +
         std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

TEST(DecodeGetLatestBody, BoundsNestingDepth) {
  // The limit itself is allowed and the first level past it is refused.
  EXPECT_TRUE(Decode(Nested(512)).ok());
  const std::string too_deep =
      "JSON nesting deeper than 512 arrays and objects";
  const Result<GetLatestBody> deeper = Decode(Nested(513));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().text, too_deep);
  // Far deeper than any stack could take if the reader recursed without a
  // bound.
  const Result<GetLatestBody> hostile =
      Decode(R"({"x":)" + std::string(1'000'000, '['));
  // The brackets are never closed, so a reader that went on to the end of the body would report
  // the end of input. The depth error shows that it stops at the bound.
  ASSERT_FALSE(hostile.ok());
  EXPECT_EQ(hostile.error().text, too_deep);
}

}  // namespace
}  // namespace kelvara
