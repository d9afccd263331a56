// JsonReader's strings and keys: the word-at-a-time scan for bytes that stand
// for themselves, escapes, the lenient reading of ill-formed UTF-8, and text
// built into a buffer whose size is bounded, not just its length.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "feed/json_reader.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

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

// A string's built-in room, which lies inside the object: it costs nothing
// beyond the object, so a text within it holds no buffer of its own.
const std::size_t kBuiltInRoom = std::string().capacity();

// `text` moved into a buffer of exactly `room` bytes (its built-in room when
// that is larger). reserve alone would round a size below twice the built-in
// room up to twice it, which may pass a small limit. REQUIRES: room >=
// text.size().
void MoveToRoom(std::string& text, std::size_t room) {
  std::string moved;
  if (room > kBuiltInRoom && room < 2 * kBuiltInRoom) {
    moved.assign(room, '\0');  // a new string's buffer is made to measure
    moved.clear();
  } else {
    moved.reserve(room);
  }
  moved.append(text);
  text.swap(moved);
}

}  // namespace

// Where a string's decoded pieces go: `text`, while its buffer can stay within
// `limit` bytes, or nowhere.
struct JsonReader::StringOut {
  // A buffer with this many bytes or fewer to spare when the text ends is
  // kept as it is; more, and the text moves to a buffer of its size.
  static constexpr std::size_t kSpareKeptBytes = 4096;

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
    if (piece.size() > text.capacity() - text.size()) {
      // Doubling, up to the limit: the buffer is the memory the text takes,
      // so it never passes the limit, even when the text would fit it. Past
      // an eighth of the limit the rest is taken at once, so that a long
      // text is not copied again for a last small step, nor leaves its
      // bigger earlier buffers behind in the allocator; the buffer is charged
      // whole until Finish cuts it to size.
      const std::size_t needed = text.size() + piece.size();
      const std::size_t doubled = std::max(needed, 2 * text.capacity());
      MoveToRoom(text, doubled > limit / 8 ? limit : doubled);
    }
    text.append(piece);
  }
  void AppendCodePoint(char32_t c) {
    if (c == kReplacementCharacter) {
      Append("\xEF\xBF\xBD");  // the common case of hostile text
    } else if (!over) {
      std::string encoded;  // at most four bytes: within the built-in room
      AppendUtf8(encoded, c);
      Append(encoded);
    }
  }
  // The text is whole: a buffer that doubling left mostly empty is cut to
  // size, so that what it holds is what it keeps.
  void Finish() {
    const std::size_t spare = text.capacity() - text.size();
    if (spare > kSpareKeptBytes && spare > text.size() / 8) {
      MoveToRoom(text, text.size());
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

bool JsonReader::ReadHex4(char32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (pos_ >= text_.size()) {
      return FailAt("");
    }
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    unsigned digit;
    if (c >= '0' && c <= '9') {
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
  if (text.capacity() > std::max(limit, kBuiltInRoom)) {
    std::string().swap(text);  // a buffer beyond the limit is not reused
  } else {
    text.clear();
  }
  StringOut out{text, limit};
  const bool read = ScanString(out);
  out.Finish();
  over = out.over;
  return read;
}

bool JsonReader::ReadStringInPlace(std::string_view& view, bool& in_text,
                                   std::string& text, std::size_t limit,
                                   bool& over) {
  if (!ok()) {
    return false;
  }
  const std::size_t start = pos_;
  ++pos_;  // the opening quote
  const std::string_view run = UnchangedRun();
  if (pos_ < text_.size() && text_[pos_] == '"') {
    ++pos_;
    view = run;
    in_text = true;
    over = false;
    return true;
  }
  pos_ = start;  // read again, decoding, from the opening quote
  in_text = false;
  if (!ReadString(text, limit, over)) {
    return false;
  }
  view = text;
  return true;
}

bool JsonReader::SkipString() {
  Nowhere nowhere;
  return ScanString(nowhere);
}

bool JsonReader::ReadKey(std::string_view& key, std::string& scratch,
                         std::size_t max_key, bool& long_key) {
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    return FailAt("looking for beginning of object key string");
  }
  long_key = false;
  // A key of plain ASCII reads as it stands; any other is decoded.
  const std::size_t end = PlainEnd(text_, pos_ + 1);
  if (end < text_.size() && text_[end] == '"') {
    key = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    return true;
  }
  if (!ReadString(scratch, max_key, long_key)) {
    return false;
  }
  key = long_key ? std::string_view() : std::string_view(scratch);
  return true;
}

}  // namespace kelvara
