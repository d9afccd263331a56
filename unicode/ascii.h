// ASCII letter case, the same whatever the locale: only the bytes A to Z and a
// to z change case, and every other byte (those of UTF-8 sequences included)
// stays as it is. For texts whose rules are ASCII-only, such as HTTP field
// names and environment values. Stateless and thread-safe.
#ifndef KELVARA_UNICODE_ASCII_H_
#define KELVARA_UNICODE_ASCII_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace kelvara {

// `c` in lower case if it is one of A to Z; otherwise `c`.
constexpr char AsciiToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `c` in upper case if it is one of a to z; otherwise `c`.
constexpr char AsciiToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with the letters A to Z in lower case; every other byte unchanged.
inline std::string AsciiLowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiToLower);
  return out;
}

// Whether `a` and `b` are the same bytes once A to Z are put in lower case.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return AsciiToLower(x) == AsciiToLower(y);
  });
}

}  // namespace kelvara

#endif  // KELVARA_UNICODE_ASCII_H_
