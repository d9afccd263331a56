#include "feed/reply_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "feed/error_token.h"
#include "feed/json_reader.h"
#include "unicode/byte_scan.h"
#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

using Kind = JsonReader::Kind;

// The envelope's fields by their JSON keys.
enum class BodyField { kCode, kMessage, kData };
struct BodyMember {
  std::string_view key;
  BodyField field;
};
constexpr std::array<BodyMember, 3> kBodyMembers = {{
    {"code", BodyField::kCode},
    {"message", BodyField::kMessage},
    {"data", BodyField::kData},
}};

using TextField = std::string GetLatestData::*;

// The record's text fields by their JSON keys, in the order the bank sends
// them, and where each is shown. A field that is not shown is checked, not
// built.
struct DataMember {
  std::string_view key;
  TextField field;
  ShownText ShownTexts::*shown;  // null for a field that is not
};
constexpr DataMember Member(std::string_view key, TextField field) {
  for (const ShownField& shown : kShownFields) {
    if (shown.field == field) {
      return {key, field, shown.shown};
    }
  }
  return {key, field, nullptr};
}
constexpr std::array<DataMember, 10> kDataMembers = {{
    Member("currencyType", &GetLatestData::CurrencyType),
    Member("currencyCHName", &GetLatestData::CurrencyCHName),
    Member("currencyENName", &GetLatestData::CurrencyENName),
    Member("reference", &GetLatestData::Reference),
    Member("foreignBuy", &GetLatestData::ForeignBuy),
    Member("foreignSell", &GetLatestData::ForeignSell),
    Member("cashBuy", &GetLatestData::CashBuy),
    Member("cashSell", &GetLatestData::CashSell),
    Member("publishDate", &GetLatestData::PublishDate),
    Member("publishTime", &GetLatestData::PublishTime),
}};

// The bytes of memory `text` holds, as charged against its record's room.
std::uint64_t Held(const std::string& text) {
  return text.capacity() > kSmallTextBuffer ? text.capacity() : text.size();
}

// Simple case folding maps one code point to one, so a key can match a member
// only with as many code points as the member's key, each at most four bytes.
// A longer key is checked, never built.
constexpr std::size_t kMaxMatchingKeyBytes =
    4 * std::string_view("currencyCHName").size();
static_assert([] {
  for (const DataMember& m : kDataMembers) {
    if (4 * m.key.size() > kMaxMatchingKeyBytes) {
      return false;
    }
  }
  for (const BodyMember& m : kBodyMembers) {
    if (4 * m.key.size() > kMaxMatchingKeyBytes) {
      return false;
    }
  }
  return true;
}());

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

// The index in `members` of the one whose key `key` is: an exact match first,
// otherwise a match that ignores letter case; N when there is none. `likely` is
// the index tried first, the member that usually comes next; keys are distinct,
// so an exact match there is the only one.
template <typename Member, std::size_t N>
std::size_t FieldFor(const std::array<Member, N>& members, std::string_view key,
                     std::size_t likely = 0) {
  if (likely < N && SameBytes(members[likely].key, key)) {
    return likely;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (SameBytes(members[i].key, key)) {
      return i;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (EqualIgnoringCase(members[i].key, key)) {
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
  BodyDecoder(std::string_view body, RecordSink& records)
      : reader_(body), records_(records) {}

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

  [[nodiscard]] bool Fail(Error error) {
    error_ = std::move(error);
    return false;
  }

  // Reads the next value when it is of kind `want` (with `read`, which gets it
  // whole) or null, which leaves the field as it was. Any other kind fails:
  // "cannot decode JSON <kind> into <what>: want <wanted>".
  template <typename Read>
  [[nodiscard]] bool NullOr(Kind want, std::string_view what,
                            std::string_view wanted, Read read) {
    Kind kind;
    if (!reader_.PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kNull) {
      return reader_.ReadLiteral();
    }
    if (kind != want) {
      return Fail(WrongType(what, kind, wanted));
    }
    return read();
  }

  // REQUIRES: the next value is an object.
  [[nodiscard]] bool DecodeEnvelope(GetLatestBody& body) {
    if (!reader_.EnterObject()) {
      return false;
    }
    std::string_view key;
    bool long_key = false;
    while (reader_.NextMember(key, key_, kMaxMatchingKeyBytes, long_key)) {
      const std::size_t index =
          long_key ? kBodyMembers.size() : FieldFor(kBodyMembers, key);
      if (index == kBodyMembers.size()) {
        if (!reader_.SkipValue()) {
          return false;
        }
        continue;
      }
      bool ok = false;
      switch (kBodyMembers[index].field) {
        case BodyField::kCode:
          ok = DecodeCode(body.Code);
          break;
        case BodyField::kMessage:
          ok = CheckText("message");
          break;
        case BodyField::kData:
          ok = DecodeData();
          break;
      }
      if (!ok) {
        return false;
      }
    }
    return reader_.ok();
  }

  // A JSON integer within the signed 32-bit range, or null.
  [[nodiscard]] bool DecodeCode(std::int32_t& code) {
    return NullOr(Kind::kNumber, "code", "integer or null", [&] {
      std::string_view token;
      bool integral;
      if (!reader_.ReadNumber(token, integral)) {
        return false;
      }
      if (!integral) {
        return Fail(
            Error{"cannot decode JSON number " + ErrorToken(token) +
                  " into code: want an integer without fraction or exponent"});
      }
      std::int32_t value = 0;
      const auto [end, ec] =
          std::from_chars(token.data(), token.data() + token.size(), value);
      if (ec != std::errc() || end != token.data() + token.size()) {
        return Fail(Error{"cannot decode JSON number " + ErrorToken(token) +
                          " into code: out of the signed 32-bit range"});
      }
      code = value;
      return true;
    });
  }

  // A JSON string, or null, that nothing shows: checked, not built.
  [[nodiscard]] bool CheckText(std::string_view name) {
    return NullOr(Kind::kString, name, "string or null",
                  [&] { return reader_.SkipString(); });
  }

  // A JSON string, or null, into `shown`: a view of the body when the value is
  // its own bytes there, else of `text`, a field of the record, which takes
  // the decoded value; `shown` says which. The record's built texts hold
  // `used` bytes of memory of its room, `charged` of them for `text`: the
  // record is refused as soon as they would pass it. The value replaces the
  // earlier one (a duplicate key's), whose buffer goes before it is read,
  // unless it is small.
  [[nodiscard]] bool DecodeText(ShownText& shown, std::string& text,
                                std::string_view name, std::uint64_t room,
                                std::uint64_t& used, std::uint64_t& charged) {
    return NullOr(Kind::kString, name, "string or null", [&] {
      if (text.capacity() > kSmallTextBuffer) {
        std::string().swap(text);
      }
      text.clear();
      used -= charged;
      charged = 0;
      const std::uint64_t left = room - used;
      const std::size_t limit = left < text.max_size()
                                    ? static_cast<std::size_t>(left)
                                    : text.max_size();
      bool over = false;
      if (!reader_.ReadStringInPlace(shown.text, shown.in_body, text, limit,
                                     over)) {
        return false;
      }
      if (shown.in_body) {
        return true;
      }
      if (over || Held(text) > left) {
        return Fail(records_.RecordTooLarge());
      }
      charged = Held(text);
      used += charged;
      return true;
    });
  }

  // An array of records, which replaces any earlier list, or null (which keeps
  // it).
  [[nodiscard]] bool DecodeData() {
    return NullOr(Kind::kArray, "data", "array or null", [&] {
      records_.StartData();
      if (!reader_.EnterArray()) {
        return false;
      }
      while (reader_.NextElement()) {
        ShownTexts shown{};
        if (!DecodeRecord(records_.NextRecord(), shown)) {
          return false;
        }
        if (std::optional<Error> refused = records_.EndRecord(shown)) {
          return Fail(std::move(*refused));
        }
      }
      return reader_.ok();
    });
  }

  // An object, or null (a record of ten empty texts), its shown texts into
  // `shown`, which starts empty.
  [[nodiscard]] bool DecodeRecord(GetLatestData& record, ShownTexts& shown) {
    return NullOr(Kind::kObject, "an element of data", "object or null", [&] {
      if (!reader_.EnterObject()) {
        return false;
      }
      const std::uint64_t room = records_.RecordRoom();
      std::uint64_t used = 0;  // the memory of the record's shown texts
      std::array<std::uint64_t, kDataMembers.size()> charged{};  // each one's
      std::size_t next = 0;  // the member that usually comes next
      std::string_view key;
      bool long_key = false;
      while (reader_.NextMember(key, key_, kMaxMatchingKeyBytes, long_key)) {
        const std::size_t index =
            long_key ? kDataMembers.size() : FieldFor(kDataMembers, key, next);
        if (index == kDataMembers.size()) {
          if (!reader_.SkipValue()) {
            return false;
          }
          continue;
        }
        const DataMember& member = kDataMembers[index];
        if (member.shown != nullptr
                ? !DecodeText(shown.*member.shown, record.*member.field,
                              member.key, room, used, charged[index])
                : !CheckText(member.key)) {
          return false;
        }
        next = index + 1;
      }
      return reader_.ok();
    });
  }

  JsonReader reader_;
  RecordSink& records_;
  Error error_;
  std::string key_;  // a member key that needed decoding
};

}  // namespace

Result<GetLatestBody> DecodeGetLatestBody(std::string_view body,
                                          RecordSink& records) {
  return BodyDecoder(body, records).Decode();
}

Result<GetLatestBody> DecodeGetLatestBody(
    const std::shared_ptr<const std::string>& body, RecordSink& records) {
  const std::string_view text = *body;
  records.HoldBody(body);
  return BodyDecoder(text, records).Decode();
}

}  // namespace kelvara
