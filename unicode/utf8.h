// Strict UTF-8 decoding and encoding of single code points. Stateless and
// thread-safe.
#ifndef KELVARA_UNICODE_UTF8_H_
#define KELVARA_UNICODE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedCodePoint {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes consumed: 1 to 4; 1 when !valid
  bool valid;
};

// Decodes the code point that starts at byte `pos` of `text`. A byte that does
// not begin a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF are not well-formed) decodes as U+FFFD and advances one byte.
// REQUIRES: pos < text.size().
inline DecodedCodePoint DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char b0 = byte(pos);
  const DecodedCodePoint invalid{kReplacementCharacter, 1, false};
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  // Lead bytes E1..EC and EE..EF start three-byte sequences with no overlong
  // or surrogate forms to rule out, so two continuation bytes make them whole:
  // the common case of CJK text, told before the general rules below.
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && text.size() - pos >= 3) {
    const unsigned char b1 = byte(pos + 1);
    const unsigned char b2 = byte(pos + 2);
    if ((b1 & 0xC0u) == 0x80 && (b2 & 0xC0u) == 0x80) {
      const auto c = static_cast<char32_t>((b0 & 0x0Fu) << 12 |
                                           (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu));
      return {c, 3, true};
    }
    return invalid;
  }
  std::size_t length;
  char32_t c;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0Fu;
    if (b0 == 0xE0) {
      lo = 0xA0;  // overlong
    }
    if (b0 == 0xED) {
      hi = 0x9F;  // surrogates
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07u;
    if (b0 == 0xF0) {
      lo = 0x90;  // overlong
    }
    if (b0 == 0xF4) {
      hi = 0x8F;  // above U+10FFFF
    }
  } else {
    return invalid;
  }
  if (text.size() - pos < length) {
    return invalid;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) {
      return invalid;
    }
    c = (c << 6) | (b & 0x3Fu);
  }
  return {c, length, true};
}

// Whether every byte of `text` belongs to a well-formed UTF-8 sequence.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    if (!d.valid) {
      return false;
    }
    pos += d.length;
  }
  return true;
}

// Appends the UTF-8 form of `c`. REQUIRES: c <= U+10FFFF and c is not a
// surrogate.
inline void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace kelvara

#endif  // KELVARA_UNICODE_UTF8_H_
