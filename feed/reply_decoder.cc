#include "feed/reply_decoder.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "feed/json_reader.h"
#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

using Kind = JsonReader::Kind;

// The envelope's JSON keys, in the order of its fields.
constexpr std::array<std::string_view, 3> kBodyKeys = {"code", "message",
                                                       "data"};

// The record's JSON keys, in the order of its fields.
constexpr std::array<std::string_view, 10> kDataKeys = {
    "currencyType", "currencyCHName", "currencyENName", "reference",
    "foreignBuy",   "foreignSell",    "cashBuy",        "cashSell",
    "publishDate",  "publishTime",
};

std::string* DataField(GetLatestData& d, std::size_t index) {
  std::string* const fields[] = {
      &d.CurrencyType, &d.CurrencyCHName, &d.CurrencyENName, &d.Reference,
      &d.ForeignBuy,   &d.ForeignSell,    &d.CashBuy,        &d.CashSell,
      &d.PublishDate,  &d.PublishTime,
  };
  return fields[index];
}

// True when `a` and `b` are equal under Unicode simple case folding, code point
// by code point. Both are well-formed UTF-8 (keys come from the reader, which
// replaced any ill-formed byte).
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const DecodedCodePoint x = DecodeUtf8(a, i);
    const DecodedCodePoint y = DecodeUtf8(b, j);
    if (unicode::SimpleCaseFold(x.code_point) !=
        unicode::SimpleCaseFold(y.code_point)) {
      return false;
    }
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

// The index in `keys` of the field that `key` sets: an exact match first,
// otherwise a match that ignores letter case; keys.size() when it sets none.
template <std::size_t N>
std::size_t FieldFor(const std::array<std::string_view, N>& keys,
                     std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) {
      return i;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (EqualIgnoringCase(keys[i], key)) {
      return i;
    }
  }
  return N;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kTrue:
    case Kind::kFalse:
      return "boolean";
    case Kind::kNull:
      return "null";
  }
  return "value";
}

Error WrongType(std::string_view what, Kind got, std::string_view want) {
  return Error{"cannot decode JSON " + std::string(KindName(got)) + " into " +
               std::string(what) + ": want " + std::string(want)};
}

// Decodes the reply by walking the reader in document order, so that key order
// and duplicate keys behave as written: each key assigns its field in turn and
// the last wins.
class BodyDecoder {
 public:
  explicit BodyDecoder(std::string_view body) : reader_(body) {}

  Result<GetLatestBody> Decode() {
    GetLatestBody body;
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return ReaderError();
    }
    if (kind == Kind::kNull) {
      if (!reader_.ReadLiteral()) {
        return ReaderError();
      }
    } else if (kind == Kind::kObject) {
      if (!DecodeEnvelope(body)) {
        return Failure();
      }
    } else {
      return WrongType("the reply body", kind, "object or null");
    }
    if (!reader_.Finish()) {
      return ReaderError();
    }
    return body;
  }

 private:
  Error ReaderError() const { return Error{reader_.error()}; }
  Error Failure() const { return error_.text.empty() ? ReaderError() : error_; }

  bool Fail(Error error) {
    error_ = std::move(error);
    return false;
  }

  // REQUIRES: the next value is an object.
  bool DecodeEnvelope(GetLatestBody& body) {
    if (!reader_.EnterObject()) {
      return false;
    }
    std::string key;
    while (reader_.NextMember(key)) {
      bool ok = false;
      switch (FieldFor(kBodyKeys, key)) {
        case 0:
          ok = DecodeCode(body.Code);
          break;
        case 1:
          ok = DecodeText(body.Message, "message");
          break;
        case 2:
          ok = DecodeData(body.Data);
          break;
        default:
          ok = reader_.SkipValue();
          break;
      }
      if (!ok) {
        return false;
      }
    }
    return reader_.ok();
  }

  // A JSON integer within the signed 32-bit range, or null (which keeps the old
  // value).
  bool DecodeCode(std::int32_t& code) {
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kNull) {
      return reader_.ReadLiteral();
    }
    if (kind != Kind::kNumber) {
      return Fail(WrongType("code", kind, "integer or null"));
    }
    std::string_view token;
    bool integral;
    if (!reader_.ReadNumber(token, integral)) {
      return false;
    }
    if (!integral) {
      return Fail(
          Error{"cannot decode JSON number " + std::string(token) +
                " into code: want an integer without fraction or exponent"});
    }
    std::int32_t value = 0;
    const auto [end, ec] =
        std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size()) {
      return Fail(Error{"cannot decode JSON number " + std::string(token) +
                        " into code: out of the signed 32-bit range"});
    }
    code = value;
    return true;
  }

  // A JSON string, or null (which keeps the old text).
  bool DecodeText(std::string& text, std::string_view name) {
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kNull) {
      return reader_.ReadLiteral();
    }
    if (kind != Kind::kString) {
      return Fail(WrongType(name, kind, "string or null"));
    }
    return reader_.ReadString(text);
  }

  // An array of records, which replaces any earlier list, or null (which keeps
  // it).
  bool DecodeData(std::vector<GetLatestData>& data) {
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kNull) {
      return reader_.ReadLiteral();
    }
    if (kind != Kind::kArray) {
      return Fail(WrongType("data", kind, "array or null"));
    }
    std::vector<GetLatestData> records;
    if (!reader_.EnterArray()) {
      return false;
    }
    while (reader_.NextElement()) {
      GetLatestData& record = records.emplace_back();
      if (!DecodeRecord(record)) {
        return false;
      }
    }
    if (!reader_.ok()) {
      return false;
    }
    data = std::move(records);
    return true;
  }

  // An object, or null (a record of ten empty texts).
  bool DecodeRecord(GetLatestData& record) {
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kNull) {
      return reader_.ReadLiteral();
    }
    if (kind != Kind::kObject) {
      return Fail(WrongType("an element of data", kind, "object or null"));
    }
    if (!reader_.EnterObject()) {
      return false;
    }
    std::string key;
    while (reader_.NextMember(key)) {
      const std::size_t field = FieldFor(kDataKeys, key);
      const bool ok =
          field < kDataKeys.size()
              ? DecodeText(*DataField(record, field), kDataKeys[field])
              : reader_.SkipValue();
      if (!ok) {
        return false;
      }
    }
    return reader_.ok();
  }

  JsonReader reader_;
  Error error_;
};

}  // namespace

Result<GetLatestBody> DecodeGetLatestBody(std::string_view body) {
  return BodyDecoder(body).Decode();
}

}  // namespace kelvara
