// JsonReader's strings and keys: the word-at-a-time scan for bytes that stand
// for themselves, escapes, the lenient reading of ill-formed UTF-8, and text
// built into a buffer whose size is bounded, not just its length.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed/json_reader.h"
#include "unicode/byte_scan.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

// A byte that stands for itself inside a JSON string.
bool IsPlainAscii(char byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Marks each of the eight bytes of `word` that does not stand for itself inside
// a JSON string: a quote, a backslash, a control byte or a byte of a multi-byte
// sequence.
std::uint64_t SpecialBytes(std::uint64_t word) {
  return MarkBytesOutside(word, 0x20, 0x7F, '"', '\\');
}

// The first byte from `p` on that does not stand for itself inside a JSON
// string, or `end`. Sixteen bytes at a time, as two words whose marks are made
// before either is looked at: most keys and values end within the first
// sixteen bytes, and the end's place then follows from one word's first mark,
// a short chain of steps for the next string's scan to wait on.
inline const char* PlainEnd(const char* p, const char* end) {
  while (end - p >= 16) {
    const std::uint64_t low_marks = SpecialBytes(LoadWord(p));
    const std::uint64_t high_marks = SpecialBytes(LoadWord(p + 8));
    if (low_marks != 0) {
      return p + FirstMarkedByte(low_marks);
    }
    if (high_marks != 0) {
      return p + 8 + FirstMarkedByte(high_marks);
    }
    p += 16;
  }
  while (p < end && IsPlainAscii(*p)) {
    ++p;
  }
  return p;
}

// The length of the well-formed multi-byte sequence that starts at `p`, or 0
// when none does. REQUIRES: p < end.
inline std::size_t SequenceLength(const char* p, const char* end) {
  const DecodedCodePoint d =
      DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
  return d.valid ? d.length : 0;
}

// The first byte from `p` on that belongs neither to plain ASCII nor to a
// well-formed multi-byte sequence, or `end`. A stretch of sequences, as a
// currency's Chinese name is, is passed without a word scan between them.
inline const char* UnchangedEnd(const char* p, const char* end) {
  while (true) {
    p = PlainEnd(p, end);
    while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      const std::size_t length = SequenceLength(p, end);
      if (length == 0) {
        return p;
      }
      p += length;
    }
    if (p == end || !IsPlainAscii(*p)) {
      return p;
    }
  }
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
inline bool JsonReader::ScanString(Out& out) {
  if (!ok()) {
    return false;
  }
  // The place is kept here, not in pos_, until the string ends or needs
  // decoding: the next scan waits on it, and a round through memory would
  // lengthen that wait.
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* p = data + pos_ + 1;  // past the opening quote
  while (true) {
    // What needs no decoding goes at once, charged once: the run of plain
    // ASCII and well-formed sequences, which pass unchanged. Most strings are
    // one such run and their closing quote.
    const char* const run_end = UnchangedEnd(p, end);
    if (run_end != p) {
      out.Append(std::string_view(p, static_cast<std::size_t>(run_end - p)));
    }
    if (run_end != end && *run_end == '"') {
      pos_ = static_cast<std::size_t>(run_end + 1 - data);
      return true;
    }
    pos_ = static_cast<std::size_t>(run_end - data);
    if (!DecodeSpecial(out)) {
      return false;
    }
    p = data + pos_;
  }
}

template <typename Out>
bool JsonReader::DecodeSpecial(Out& out) {
  if (pos_ >= text_.size()) {
    return FailAt("");
  }
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  if (c < 0x20) {
    return FailAt("in string literal");
  }
  if (c >= 0x80) {
    // A byte that begins no well-formed sequence becomes one U+FFFD.
    out.AppendCodePoint(kReplacementCharacter);
    ++pos_;
    return true;
  }
  ++pos_;  // the backslash: every other byte below 0x80 is plain
  char32_t unit;
  if (!ReadEscape(unit)) {
    return false;
  }
  out.AppendCodePoint(unit);
  return true;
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
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* const start = data + pos_ + 1;  // past the opening quote
  const char* const run_end = UnchangedEnd(start, end);
  if (run_end != end && *run_end == '"') {
    pos_ = static_cast<std::size_t>(run_end + 1 - data);
    view = std::string_view(start, static_cast<std::size_t>(run_end - start));
    in_text = true;
    over = false;
    return true;
  }
  // Read again, decoding, from the opening quote.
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
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* const key_start = data + pos_ + 1;
  const char* const key_end = PlainEnd(key_start, end);
  if (key_end < end && *key_end == '"') {
    key = std::string_view(key_start,
                           static_cast<std::size_t>(key_end - key_start));
    pos_ = static_cast<std::size_t>(key_end + 1 - data);
    return true;
  }
  if (!ReadString(scratch, max_key, long_key)) {
    return false;
  }
  key = long_key ? std::string_view() : std::string_view(scratch);
  return true;
}

bool JsonReader::NextMember(std::string_view& key, std::string& scratch,
                            std::size_t max_key, bool& long_key) {
  if (!ok()) {
    return false;
  }
  // The compact form the bank sends, `,"key":` (or `"key":` first), with a key
  // of plain ASCII, is taken in one pass; anything else, from the same byte,
  // by the steps of the grammar.
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* p = data + pos_;
  if (!first_item_ && p < end && *p == ',') {
    ++p;
  }
  if (p < end && *p == '"' && (first_item_ || p != data + pos_)) {
    const char* const key_end = PlainEnd(p + 1, end);
    if (end - key_end >= 2 && key_end[0] == '"' && key_end[1] == ':') {
      key = std::string_view(p + 1, static_cast<std::size_t>(key_end - p - 1));
      long_key = false;
      first_item_ = false;
      pos_ = static_cast<std::size_t>(key_end + 2 - data);
      return true;
    }
  }
  return NextMemberByGrammar(key, scratch, max_key, long_key);
}

bool JsonReader::NextMemberByGrammar(std::string_view& key,
                                     std::string& scratch, std::size_t max_key,
                                     bool& long_key) {
  if (!NextItem('}', "after object key:value pair")) {
    return false;
  }
  SkipWhiteSpace();
  if (!ReadKey(key, scratch, max_key, long_key)) {
    return false;
  }
  SkipWhiteSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') {
    return FailAt("after object key");
  }
  ++pos_;
  return true;
}

}  // namespace kelvara
