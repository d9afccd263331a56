#include "feed/json_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "unicode/utf8.h"

namespace kelvara {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte that stands for itself inside a JSON string.
bool IsPlainAscii(char byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Marks, by its high bit, each of the eight bytes packed in `word` that does
// not stand for itself inside a JSON string: a quote, a backslash, a control
// byte or a byte of a multi-byte sequence. Marks may be false only above a true
// one, so the lowest mark is exact.
std::uint64_t SpecialBytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // (x - kOnes * n) & ~x & kHighs marks each byte of x below n (for n <= 0x80),
  // and falsely only bytes above one that borrowed; a byte equal to c is a zero
  // byte of x ^ c.
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t found = ((quote - kOnes) & ~quote) |
                              ((backslash - kOnes) & ~backslash) |
                              ((word - kOnes * 0x20) & ~word) | word;
  return found & kHighs;
}

// The index of the first byte of `text` at or after `pos` that does not stand
// for itself inside a JSON string, or text.size(). Eight bytes at a time; on a
// little-endian machine the lowest mark tells the byte at once.
inline std::size_t PlainEnd(std::string_view text, std::size_t pos) {
  while (text.size() - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t special = SpecialBytes(word);
    if (special != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return pos + static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
      break;
    }
    pos += 8;
  }
  while (pos < text.size() && IsPlainAscii(text[pos])) {
    ++pos;
  }
  return pos;
}

// The byte as it reads in an error message: 'x' for printable ASCII, else
// '\xNN'.
std::string DescribeByte(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  out += '\'';
  return out;
}

}  // namespace

bool JsonReader::Fail(std::string text) {
  if (error_.empty()) {
    error_ = std::move(text);
  }
  return false;
}

bool JsonReader::FailAt(std::string_view context) {
  if (pos_ >= text_.size()) {
    return Fail("unexpected end of JSON input");
  }
  return Fail("invalid character " +
              DescribeByte(static_cast<unsigned char>(text_[pos_])) + " " +
              std::string(context));
}

void JsonReader::SkipWhiteSpace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return;
    }
    ++pos_;
  }
}

bool JsonReader::PeekKind(Kind& kind) {
  if (!ok()) {
    return false;
  }
  SkipWhiteSpace();
  if (pos_ >= text_.size()) {
    return FailAt("");
  }
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  switch (c) {
    case '{':
      kind = Kind::kObject;
      return true;
    case '[':
      kind = Kind::kArray;
      return true;
    case '"':
      kind = Kind::kString;
      return true;
    case 't':
      kind = Kind::kTrue;
      return true;
    case 'f':
      kind = Kind::kFalse;
      return true;
    case 'n':
      kind = Kind::kNull;
      return true;
    default:
      break;
  }
  if (c == '-' || IsDigit(c)) {
    kind = Kind::kNumber;
    return true;
  }
  if (pos_ == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF") {
    return Fail("invalid byte-order mark before the JSON value");
  }
  return FailAt("looking for beginning of value");
}

bool JsonReader::ReadLiteral() {
  if (!ok()) {
    return false;
  }
  std::string_view word;
  switch (text_[pos_]) {
    case 't':
      word = "true";
      break;
    case 'f':
      word = "false";
      break;
    default:
      word = "null";
      break;
  }
  for (const char expected : word) {
    if (pos_ >= text_.size() || text_[pos_] != expected) {
      return FailAt("in literal " + std::string(word));
    }
    ++pos_;
  }
  return true;
}

bool JsonReader::ReadNumber(std::string_view& token, bool& integral) {
  if (!ok()) {
    return false;
  }
  const std::size_t start = pos_;
  const auto at_digit = [&] {
    return pos_ < text_.size() &&
           IsDigit(static_cast<unsigned char>(text_[pos_]));
  };
  const auto digits = [&] {
    if (!at_digit()) {
      return FailAt("in numeric literal");
    }
    while (at_digit()) {
      ++pos_;
    }
    return true;
  };
  integral = true;
  if (text_[pos_] == '-') {
    ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;  // no leading zeros: the next byte decides below
  } else if (!digits()) {
    return false;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    integral = false;
    if (!digits()) {
      return false;
    }
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    integral = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      ++pos_;
    }
    if (!digits()) {
      return false;
    }
  }
  token = text_.substr(start, pos_ - start);
  return true;
}

bool JsonReader::ReadHex4(char32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (pos_ >= text_.size()) {
      return FailAt("");
    }
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    unsigned digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10u;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10u;
    } else {
      return FailAt("in \\u hexadecimal character escape");
    }
    value = (value << 4) | digit;
  }
  return true;
}

struct JsonReader::StringOut {
  static constexpr std::size_t kDirectGrowthBytes = std::size_t{64} << 10;

  std::string& text;
  std::size_t limit;
  bool over = false;

  void Append(std::string_view piece) {
    if (over) {
      return;
    }
    if (piece.size() > limit - text.size()) {
      over = true;  // building stops here; checking goes on
      return;
    }
    // A text grown large under a limit takes its whole limit at once: pages
    // never written cost no memory, while doubling would leave each smaller
    // buffer behind in the allocator, as much again as the text.
    if (piece.size() > text.capacity() - text.size() &&
        text.capacity() >= kDirectGrowthBytes && limit < text.max_size()) {
      text.reserve(limit);
    }
    text.append(piece);
  }
  void AppendCodePoint(char32_t c) {
    if (c == kReplacementCharacter) {
      Append("\xEF\xBF\xBD");  // the common case of hostile text
    } else if (!over) {
      std::string encoded;
      AppendUtf8(encoded, c);
      Append(encoded);
    }
  }
};

// A string that is checked, not built.
struct JsonReader::Nowhere {
  static void Append(std::string_view /*piece*/) {}
  static void AppendCodePoint(char32_t /*c*/) {}
};

inline std::string_view JsonReader::UnchangedRun() {
  const std::size_t start = pos_;
  while (true) {
    pos_ = PlainEnd(text_, pos_);
    if (pos_ >= text_.size() ||
        static_cast<unsigned char>(text_[pos_]) < 0x80) {
      break;
    }
    const DecodedCodePoint d = DecodeUtf8(text_, pos_);
    if (!d.valid) {
      break;
    }
    pos_ += d.length;
  }
  return text_.substr(start, pos_ - start);
}

bool JsonReader::ReadEscape(char32_t& unit) {
  if (pos_ >= text_.size()) {
    return FailAt("");
  }
  const char e = text_[pos_++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      unit = static_cast<unsigned char>(e);
      return true;
    case 'b':
      unit = '\b';
      return true;
    case 'f':
      unit = '\f';
      return true;
    case 'n':
      unit = '\n';
      return true;
    case 'r':
      unit = '\r';
      return true;
    case 't':
      unit = '\t';
      return true;
    case 'u':
      return ReadUnicodeEscape(unit);
    default:
      --pos_;
      return FailAt("in string escape code");
  }
}

bool JsonReader::ReadUnicodeEscape(char32_t& unit) {
  if (!ReadHex4(unit)) {
    return false;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    unit = kReplacementCharacter;  // a low surrogate with no high one before it
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate counts only when a low one follows at once; otherwise
    // it alone becomes U+FFFD and whatever follows is read on its own.
    char32_t low = 0;
    const std::size_t after_high = pos_;
    if (text_.substr(pos_, 2) == "\\u") {
      pos_ += 2;
      if (!ReadHex4(low)) {
        return false;
      }
    }
    if (low >= 0xDC00 && low <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else {
      unit = kReplacementCharacter;
      pos_ = after_high;
    }
  }
  return true;
}

template <typename Out>
bool JsonReader::ScanString(Out& out) {
  if (!ok()) {
    return false;
  }
  ++pos_;  // the opening quote
  while (true) {
    // What needs no decoding goes at once, charged once: the run of plain
    // ASCII and well-formed sequences, which pass unchanged.
    const std::string_view run = UnchangedRun();
    if (!run.empty()) {
      out.Append(run);
    }
    if (pos_ >= text_.size()) {
      return FailAt("");
    }
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      return FailAt("in string literal");
    }
    if (c >= 0x80) {
      // A byte that begins no well-formed sequence becomes one U+FFFD.
      out.AppendCodePoint(kReplacementCharacter);
      ++pos_;
      continue;
    }
    ++pos_;  // the backslash: every other byte below 0x80 is plain
    char32_t unit;
    if (!ReadEscape(unit)) {
      return false;
    }
    out.AppendCodePoint(unit);
  }
}

bool JsonReader::ReadString(std::string& text) {
  bool over = false;
  return ReadString(text, text.max_size(), over);
}

bool JsonReader::ReadString(std::string& text, std::size_t limit, bool& over) {
  text.clear();
  StringOut out{text, limit};
  const bool read = ScanString(out);
  over = out.over;
  return read;
}

bool JsonReader::SkipString() {
  Nowhere nowhere;
  return ScanString(nowhere);
}

bool JsonReader::Enter() {
  if (!ok()) {
    return false;
  }
  if (depth_ >= kMaxDepth) {
    return Fail("JSON nesting deeper than " + std::to_string(kMaxDepth) +
                " arrays and objects");
  }
  ++pos_;
  ++depth_;
  first_item_ = true;
  return true;
}

bool JsonReader::EnterObject() { return Enter(); }
bool JsonReader::EnterArray() { return Enter(); }

bool JsonReader::NextItem(char close, std::string_view after_item) {
  if (!ok()) {
    return false;
  }
  SkipWhiteSpace();
  const bool first = first_item_;
  first_item_ = false;
  if (pos_ < text_.size() && text_[pos_] == close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (pos_ >= text_.size() || text_[pos_] != ',') {
      return FailAt(after_item);
    }
    ++pos_;
  }
  return true;
}

bool JsonReader::NextMember(std::string_view& key, std::string& scratch,
                            std::size_t max_key, bool& long_key) {
  if (!NextItem('}', "after object key:value pair")) {
    return false;
  }
  SkipWhiteSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    return FailAt("looking for beginning of object key string");
  }
  long_key = false;
  // A key of plain ASCII reads as it stands; any other is decoded.
  const std::size_t end = PlainEnd(text_, pos_ + 1);
  if (end < text_.size() && text_[end] == '"') {
    key = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
  } else {
    if (!ReadString(scratch, max_key, long_key)) {
      return false;
    }
    key = long_key ? std::string_view() : std::string_view(scratch);
  }
  SkipWhiteSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') {
    return FailAt("after object key");
  }
  ++pos_;
  return true;
}

bool JsonReader::NextElement() { return NextItem(']', "after array element"); }

bool JsonReader::SkipValue() {
  Kind kind;
  if (!PeekKind(kind)) {
    return false;
  }
  switch (kind) {
    case Kind::kObject: {
      if (!EnterObject()) {
        return false;
      }
      // Keys are checked, never built: nothing looks at them.
      std::string_view key;
      std::string scratch;
      bool long_key = false;
      while (NextMember(key, scratch, 0, long_key)) {
        if (!SkipValue()) {
          return false;
        }
      }
      return ok();
    }
    case Kind::kArray:
      if (!EnterArray()) {
        return false;
      }
      while (NextElement()) {
        if (!SkipValue()) {
          return false;
        }
      }
      return ok();
    case Kind::kString:
      return SkipString();
    case Kind::kNumber: {
      std::string_view token;
      bool integral;
      return ReadNumber(token, integral);
    }
    case Kind::kTrue:
    case Kind::kFalse:
    case Kind::kNull:
      return ReadLiteral();
  }
  return false;
}

bool JsonReader::Finish() {
  if (!ok()) {
    return false;
  }
  SkipWhiteSpace();
  if (pos_ < text_.size()) {
    return FailAt("after top-level value");
  }
  return true;
}

}  // namespace kelvara
