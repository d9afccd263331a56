// A strict pull reader over one JSON text held in memory, read in document
// order.
//
// It accepts exactly the JSON grammar (no comments, no trailing commas, no NaN,
// no leading byte-order mark) with two lenient readings of text that the
// reply's rules ask for: bytes that are not well-formed UTF-8 decode as U+FFFD
// one byte at a time, and a \u escape of an unpaired surrogate decodes as
// U+FFFD. Nesting deeper than kMaxDepth arrays and objects is an error. The
// reader never recurses, SkipValue included: the stack it takes is the same
// however deep the text nests, so no stack limit is too small for a reply.
//
// The values and containers are read in json_reader.cc, strings and keys in
// json_string.cc.
//
// Errors are sticky: the first one is kept, every later call fails, and error()
// tells it. Not thread-safe; one reader per text. The text must outlive the
// reader.
#ifndef KELVARA_FEED_JSON_READER_H_
#define KELVARA_FEED_JSON_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

class JsonReader {
 public:
  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

  static constexpr int kMaxDepth = 512;

  explicit JsonReader(std::string_view text) : text_(text) {}

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  bool ok() const { return error_.empty(); }
  // The first error's text. REQUIRES: !ok().
  const std::string& error() const { return error_; }

  // Skips white space and tells the kind of the value that starts there, judged
  // by its first byte. Returns false (and fails) at the end of the text or at a
  // byte that begins no value.
  [[nodiscard]] bool PeekKind(Kind& kind);

  // Each of these reads one whole value of its kind. REQUIRES: PeekKind gave
  // that kind.
  [[nodiscard]] bool ReadLiteral();  // true, false or null
  // Replaces `text` with the decoded value.
  [[nodiscard]] bool ReadString(std::string& text);
  // The same, but the buffer of `text` never holds more than `limit` bytes
  // (or a string's built-in room, when that is larger): a longer value is
  // still read whole and checked as strictly, but building stops at the first
  // piece that would pass the limit, and `over` tells it. `text` then holds
  // the pieces before, a prefix of the value. A piece is a run of bytes that
  // pass unchanged, or what one escape or one ill-formed byte decodes to.
  // The buffer `text` had is reused only when it is within the limit. When
  // the string ends, the buffer has no more than 4 KiB or an eighth of the
  // text's size spare, whichever is more: its capacity() is then the memory
  // it holds.
  [[nodiscard]] bool ReadString(std::string& text, std::size_t limit,
                                bool& over);
  // Reads a string whose value may be its own bytes: when it holds no escape
  // and no ill-formed byte, `view` views those bytes in the text itself and
  // `in_text` is true, with `text` untouched; otherwise it is read as by
  // ReadString(text, limit, over), `view` views `text` and `in_text` is false.
  [[nodiscard]] bool ReadStringInPlace(std::string_view& view, bool& in_text,
                                       std::string& text, std::size_t limit,
                                       bool& over);
  // Checks a string as strictly as ReadString and builds nothing.
  [[nodiscard]] bool SkipString();
  // Checks the number's grammar and gives its bytes; `integral` is false when
  // it has a fraction or an exponent.
  [[nodiscard]] bool ReadNumber(std::string_view& token, bool& integral);
  // Any value, checked as strictly as the others, without recursion.
  [[nodiscard]] bool SkipValue();

  // Objects: EnterObject consumes "{". NextMember then returns true with the
  // member's key (its ":" consumed, the value next), or false at the closing
  // "}" (consumed) and on error; tell the two apart by ok(). Every member's
  // value must be read or skipped before the next NextMember. Arrays work the
  // same with EnterArray and NextElement.
  [[nodiscard]] bool EnterObject();
  // `key` views the text itself when the key is plain ASCII without escapes,
  // the common case, and else `scratch`, which then holds the decoded key.
  // `key` stays valid until `scratch` changes. A key that needs decoding is
  // built up to `max_key` bytes only: a longer one is checked, not built, and
  // gives `long_key` true and `key` empty.
  [[nodiscard]] bool NextMember(std::string_view& key, std::string& scratch,
                                std::size_t max_key, bool& long_key);
  [[nodiscard]] bool EnterArray();
  [[nodiscard]] bool NextElement();

  // After the top-level value: only white space may follow.
  [[nodiscard]] bool Finish();

 private:
  [[nodiscard]] bool Fail(std::string text);
  [[nodiscard]] bool FailAt(
      std::string_view context);  // "invalid character ..." or end of input
  // PeekKind's failure at a byte that begins no value; kept apart from it, so
  // that the common road does not carry the error's texts.
  [[nodiscard]] bool FailBeforeValue();
  void SkipWhiteSpace();
  [[nodiscard]] bool Enter();  // consumes "{" or "["
  // Before each member or element: false at the closing bracket (consumed) or
  // on error.
  [[nodiscard]] bool NextItem(char close, std::string_view after_item);
  [[nodiscard]] bool ReadHex4(char32_t& value);
  // A string, number or literal of kind `kind`, checked and passed.
  [[nodiscard]] bool SkipScalar(Kind kind);
  // NextMember for any form of member, white space and escapes included.
  [[nodiscard]] bool NextMemberByGrammar(std::string_view& key,
                                         std::string& scratch,
                                         std::size_t max_key, bool& long_key);
  // The key of a member, as NextMember gives it, from its opening quote.
  [[nodiscard]] bool ReadKey(std::string_view& key, std::string& scratch,
                             std::size_t max_key, bool& long_key);

  // Where a string's decoded pieces go: `text` while it stays within `limit`
  // bytes, or nowhere.
  struct StringOut;
  struct Nowhere;
  template <typename Out>
  [[nodiscard]] bool ScanString(Out& out);
  // Reads what stands at a byte of a string that is neither plain nor part of
  // a well-formed sequence, nor its closing quote: an escape or an ill-formed
  // byte. Fails at a control byte or at the end of the text.
  template <typename Out>
  [[nodiscard]] bool DecodeSpecial(Out& out);
  // Reads the escape after a backslash as one code point.
  [[nodiscard]] bool ReadEscape(char32_t& unit);
  // Reads the \u escape after "\u", pairing surrogates.
  [[nodiscard]] bool ReadUnicodeEscape(char32_t& unit);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool first_item_ = false;  // just after "{" or "["
  std::string error_;
};

}  // namespace kelvara

#endif  // KELVARA_FEED_JSON_READER_H_
