/*
 * Walks one JSON text with a single cursor, `pos_`, checking the grammar as it goes. PeekKind
 * looks at the next value's first byte without consuming it, and the caller then picks the
 * matching read, or Enter for a container. Inside a container, NextItem runs before each item and
 * takes the comma or the closing bracket, sharing `first_item_` and `depth_` with Enter. A failure
 * is recorded in `error_`, which the entry points test through ok() before they touch the text.
 */
#include "feed/json_reader.h"

#include <bitset>
#include <string>
#include <utility>

namespace kelvara {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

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

// Returns false whatever happens, so that a caller can record and leave in one `return`. `text`
// must not be empty: ok() judges by `error_` being empty.
bool JsonReader::Fail(std::string text) {
  if (error_.empty()) {
    error_ = std::move(text);
  }
  return false;
}

// `pos_` must stand at the offending byte, since that byte is the one named. At the end of the
// text `context` goes unused.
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
  return FailBeforeValue();
}

bool JsonReader::FailBeforeValue() {
  // Only at offset 0: after a leading space the same bytes are reported as an invalid character
  // '\xef'.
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
  // Indexing without a bounds check relies on PeekKind having found a byte here.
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
    // Advancing byte by byte leaves `pos_` on the mismatch: "trux" names 'x'. "truex" passes here,
    // and the 'x' is refused by whatever reads next.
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
    // For "01" the token is "0", and the '1' left behind fails in NextItem or Finish.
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
    // An exponent alone clears `integral`, so "1e2" counts as not integral though its value is
    // whole.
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

bool JsonReader::Enter() {
  if (!ok()) {
    return false;
  }
  // Tested before counting: the 512th open container is accepted, the 513th fails.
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
  // One flag serves every depth. It is cleared even when the container turns out empty, so in
  // "[[],1]" the outer array, back in charge after "[]", rightly demands a comma.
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
    // What follows the comma is not looked at here: in "[1,]" the next PeekKind fails at the ']'.
    ++pos_;
  }
  return true;
}

bool JsonReader::NextElement() { return NextItem(']', "after array element"); }

bool JsonReader::SkipScalar(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return SkipString();
    case Kind::kNumber: {
      std::string_view token;
      bool integral;
      return ReadNumber(token, integral);
    }
    default:
      return ReadLiteral();
  }
}

bool JsonReader::SkipValue() {
  // A loop, not recursion: the stack stays the same however deep the value.
  // Each open array or object has a bit here, set for an object; Enter bounds
  // how many there are.
  std::bitset<kMaxDepth> in_object;
  // Counts only containers opened by this call, so those the caller already entered stay open.
  std::size_t open = 0;
  // Keys are checked, never built: nothing looks at them.
  std::string_view key;
  std::string scratch;
  bool long_key = false;
  while (true) {
    Kind kind;
    if (!PeekKind(kind)) {
      return false;
    }
    if (kind == Kind::kObject || kind == Kind::kArray) {
      if (!Enter()) {
        return false;
      }
      // Enter has just succeeded, so `open` is below kMaxDepth and the index is in range.
      in_object[open++] = kind == Kind::kObject;
    } else if (!SkipScalar(kind)) {
      return false;
    }
    // On to the next value inside what is open, closing each container
    // that ends here.
    while (open > 0 &&
           !(in_object[open - 1] ? NextMember(key, scratch, 0, long_key)
                                 : NextElement())) {
      // False meant either a closing bracket or an error. For `[{"a":1}]`, after the 1, "}" takes
      // `open` from 2 to 1 and "]" takes it to 0, which ends the value.
      if (!ok()) {
        return false;
      }
      --open;
    }
    if (open == 0) {
      return true;
    }
  }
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
