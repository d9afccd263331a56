/*
 * Turns arbitrary bytes into a double-quoted text that can be read back unambiguously. QuoteText
 * walks the input once: ASCII bytes are handled directly, and the rest go through DecodeUtf8 and
 * then IsPrintable, which decides between copying the original bytes and a numeric escape written
 * by AppendHex. The escapes have fixed widths, so a hex digit that follows one in the text is not
 * taken for part of it.
 */
#include "app/quote_text.h"

#include <cstddef>

#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends `value` as `digits` lower-case hex digits.
void AppendHex(std::string& out, char32_t value, int digits) {
  // Highest digit first: 0x1f with two digits takes shift 4 for '1', then shift 0 for 'f'. Bits
  // above the given width are dropped, so the caller picks a width that fits.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xFu]);
  }
}

bool IsPrintable(char32_t c) {
  using unicode::GeneralCategory;
  // The space is a separator by category and would reach the default below; other separators, such
  // as U+00A0, do and are escaped.
  if (c == U' ') {
    return true;
  }
  switch (unicode::GeneralCategoryOf(c)) {
    case GeneralCategory::kLu:
    case GeneralCategory::kLl:
    case GeneralCategory::kLt:
    case GeneralCategory::kLm:
    case GeneralCategory::kLo:
    case GeneralCategory::kMn:
    case GeneralCategory::kMc:
    case GeneralCategory::kMe:
    case GeneralCategory::kNd:
    case GeneralCategory::kNl:
    case GeneralCategory::kNo:
    case GeneralCategory::kPc:
    case GeneralCategory::kPd:
    case GeneralCategory::kPs:
    case GeneralCategory::kPe:
    case GeneralCategory::kPi:
    case GeneralCategory::kPf:
    case GeneralCategory::kPo:
    case GeneralCategory::kSm:
    case GeneralCategory::kSc:
    case GeneralCategory::kSk:
    case GeneralCategory::kSo:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      // Advanced before the switch, because each `continue` in it resumes the outer loop directly.
      ++pos;
      switch (byte) {
        case '"':
          out += "\\\"";
          continue;
        case '\\':
          out += "\\\\";
          continue;
        case '\a':
          out += "\\a";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        case '\v':
          out += "\\v";
          continue;
        default:
          break;
      }
      if (byte < 0x20 || byte == 0x7F) {
        out += "\\x";
        AppendHex(out, byte, 2);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      continue;
    }
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    // Just the byte at `pos` is written here, so the shared advance below relies on a length of 1
    // for an invalid sequence.
    if (!d.valid) {
      out += "\\x";
      AppendHex(out, byte, 2);
    } else if (IsPrintable(d.code_point)) {
      out.append(text.substr(pos, d.length));
    } else if (d.code_point <= 0xFFFF) {
      out += "\\u";
      AppendHex(out, d.code_point, 4);
    } else {
      out += "\\U";
      AppendHex(out, d.code_point, 8);
    }
    pos += d.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace kelvara
