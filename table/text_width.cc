#include "table/text_width.h"

#include <cstdint>
#include <cstring>

#include "table/tab_columns.h"
#include "unicode/byte_scan.h"
#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The widths of the four width classes (other, zero, wide, ambiguous), two bits
// each, so that a class's width takes a shift rather than another load.
constexpr unsigned kClassWidthsNarrow = 1u | 0u << 2 | 2u << 4 | 1u << 6;
constexpr unsigned kClassWidthsEastAsian = 1u | 0u << 2 | 2u << 4 | 2u << 6;

// The width of code point `c` under `mode`: the one width rule, for every
// char32_t, decoded or not. A tab is `tab()` wide, asked for only when a tab
// is there.
template <typename TabWidth>
inline std::size_t WidthOf(char32_t c, WidthMode mode, TabWidth tab) {
  if (c < 0x80) {
    if (c >= 0x20 && c < 0x7F) {
      return 1;
    }
    return c == U'\t' ? static_cast<std::size_t>(tab())
                      : 0;  // the other C0 controls and DEL
  }
  // CJK Unified Ideographs: all wide in every mode (the generator checks it),
  // and the bulk of the text measured.
  if (c - 0x4E00u < 0x5200u) {
    return 2;
  }
  if (mode.narrowBoxDrawing && c - 0x2500u < 0x80u) {
    return 1;
  }
  if (c - 0xD800u < 0x800u) {
    return 0;  // surrogates, which no decoded text holds
  }
  const unsigned class_widths =
      mode.ambiguousWide ? kClassWidthsEastAsian : kClassWidthsNarrow;
  const auto cls = static_cast<unsigned>(unicode::WidthClassOf(c));
  return (class_widths >> (cls * 2)) & 3u;
}

// Marks each byte of `word` that is not printable ASCII: below 0x20 or above
// 0x7E.
inline std::uint64_t NonPrintableBytes(std::uint64_t word) {
  return MarkBytesOutside(word, 0x20, 0x7E);
}

// What SumOfWidths returns instead of a width when it stops early.
constexpr std::size_t kFoundEsc = static_cast<std::size_t>(-1);
constexpr std::size_t kFoundBreak = static_cast<std::size_t>(-2);

// The sum of the code point widths of `text`, in one pass: printable ASCII
// eight bytes at a time, anything else code point by code point. With
// kStopAtEsc, kFoundEsc as soon as an ESC byte shows that escape sequences
// must be deleted first; without, ESC counts 0. With kStopAtBreak, kFoundBreak
// at the first tab or line feed.
template <bool kStopAtEsc, bool kStopAtBreak>
std::size_t SumOfWidths(std::string_view text, WidthMode mode) {
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  std::size_t width = 0;
  std::size_t tab = 0;
  const auto tab_width = [&tab] {
    // Asked once per text: the tab width is read under a lock.
    if (tab == 0) {
      tab = static_cast<std::size_t>(TabColumns());
    }
    return tab;
  };
  while (p < end) {
    const unsigned b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7F) {
      // A run of printable ASCII, one column a byte, as WidthOf counts it.
      ++width;
      ++p;
      while (end - p >= 8 && NonPrintableBytes(LoadWord(p)) == 0) {
        width += 8;
        p += 8;
      }
      continue;
    }
    if (b < 0x80) {
      if (kStopAtEsc && b == 0x1B) {
        return kFoundEsc;
      }
      if (kStopAtBreak && (b == '\t' || b == '\n')) {
        return kFoundBreak;
      }
      width += WidthOf(b, mode, tab_width);
      ++p;
      continue;
    }
    const DecodedCodePoint d =
        DecodeUtf8(text, static_cast<std::size_t>(p - begin));
    width += WidthOf(d.code_point, mode, tab_width);
    p += d.length;
  }
  return width;
}

// Writes `text` less its escape sequences to `out` and returns the number of
// bytes written. REQUIRES: `out` has room for text.size() bytes.
std::size_t StripEscapeSequencesInto(std::string_view text, char* out) {
  internal::EscapeTokenizer tokens(text, internal::EscapeRules::kMeasure);
  internal::EscapeToken token{};
  std::size_t n = 0;
  while (tokens.Next(token)) {
    if (token.kind == internal::EscapeToken::Kind::kText) {
      std::memcpy(out + n, token.bytes.data(), token.bytes.size());
      n += token.bytes.size();
    }
  }
  return n;
}

// Kept out of line so that the common path, texts without ESC, needs no stack
// frame for a copy of the text.
[[gnu::noinline]] std::size_t WidthWithoutEscapeSequences(std::string_view text,
                                                          WidthMode mode) {
  // Deleting a sequence can join the bytes around it into one code point, so
  // the text is measured after the deletion, not during it.
  constexpr std::size_t kStackBytes = 256;
  if (text.size() <= kStackBytes) {
    char visible[kStackBytes];
    return SumOfWidths<false, false>(
        std::string_view(visible, StripEscapeSequencesInto(text, visible)),
        mode);
  }
  return SumOfWidths<false, false>(internal::StripEscapeSequences(text), mode);
}

// Appends `bytes`, each undecodable byte as U+FFFD.
void AppendDecoded(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const DecodedCodePoint d = DecodeUtf8(bytes, i);
    out.append(d.valid ? bytes.substr(i, d.length) : kReplacementUtf8);
    i += d.length;
  }
}

// Appends the leading code points of `text` while `running` plus their widths
// stays within `limit`, each undecodable byte as U+FFFD. Returns false when a
// code point did not fit.
bool AppendWhileFitting(std::string& out, std::string_view text, WidthMode mode,
                        std::size_t limit, std::size_t& running) {
  for (std::size_t i = 0; i < text.size();) {
    const DecodedCodePoint d = DecodeUtf8(text, i);
    const auto w = static_cast<std::size_t>(
        internal::CodePointWidthIn(d.code_point, mode));
    if (running + w > limit) {
      return false;
    }
    out.append(d.valid ? text.substr(i, d.length) : kReplacementUtf8);
    running += w;
    i += d.length;
  }
  return true;
}

// The length of the leading part of `text` that is printable ASCII.
std::size_t PrintableAsciiPrefix(std::string_view text) {
  return FindMarkedByte(text, NonPrintableBytes);
}

}  // namespace

bool IsPrintableAscii(std::string_view text) {
  return PrintableAsciiPrefix(text) == text.size();
}

namespace internal {

int CodePointWidthIn(char32_t c, WidthMode mode) {
  return static_cast<int>(WidthOf(c, mode, TabColumns));
}

std::string StripEscapeSequences(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(StripEscapeSequencesInto(text, out.data()));
  return out;
}

std::size_t TextWidthIn(std::string_view text, WidthMode mode) {
  // Printable ASCII, the bulk of a rate table, is its length; the bytes
  // after it are measured from where it ends, in the same pass.
  const std::size_t prefix = PrintableAsciiPrefix(text);
  if (prefix == text.size()) {
    return prefix;
  }
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? static_cast<std::size_t>(TabColumns()) : 1;
  }
  const std::size_t width = SumOfWidths<true, false>(text.substr(prefix), mode);
  if (width != kFoundEsc) {
    return prefix + width;
  }
  return WidthWithoutEscapeSequences(text, mode);
}

}  // namespace internal

std::size_t TextWidth(std::string_view text) {
  return internal::TextWidthIn(text, CurrentWidthMode());
}

namespace {

// CellLineWidth of a text that is not all printable ASCII, whose first
// `prefix` bytes are; `esc` is set as CellLineWidth's `holds_esc`. Kept out of
// line, apart from the common case, so that a short text of printable ASCII is
// measured in a few steps, without the stack frame that the rest needs.
[[gnu::noinline]] std::size_t CellLineWidthAfter(std::string_view text,
                                                 std::size_t prefix,
                                                 bool& esc) {
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    esc = text[0] == kEsc;
    return text[0] == '\t' || text[0] == '\n' ? kHoldsTabOrLineFeed : 1;
  }
  const WidthMode mode = CurrentWidthMode();
  const std::string_view rest = text.substr(prefix);
  const std::size_t width = SumOfWidths<true, true>(rest, mode);
  if (width == kFoundBreak) {
    return kHoldsTabOrLineFeed;
  }
  if (width != kFoundEsc) {
    return prefix + width;
  }
  // An ESC came before any tab or line feed; one may still follow, inside an
  // escape sequence too.
  esc = true;
  if (rest.find_first_of("\t\n") != std::string_view::npos) {
    return kHoldsTabOrLineFeed;
  }
  return WidthWithoutEscapeSequences(text, mode);
}

}  // namespace

std::size_t CellLineWidth(std::string_view text, bool* holds_esc) {
  bool esc = false;
  const std::size_t prefix = PrintableAsciiPrefix(text);
  const std::size_t width =
      prefix == text.size() ? prefix : CellLineWidthAfter(text, prefix, esc);
  if (holds_esc != nullptr) {
    *holds_esc = esc;
  }
  return width;
}

int CodePointWidth(char32_t c) {
  return internal::CodePointWidthIn(c, CurrentWidthMode());
}

std::string CutToWidth(std::string_view text, std::ptrdiff_t width) {
  if (width < 0) {
    return {};
  }
  const std::size_t total = TextWidth(text);
  if (total == 0) {
    return width >= 1 ? std::string(text) : std::string();
  }
  if (width == 0) {
    return {};
  }
  const auto limit = static_cast<std::size_t>(width);
  const bool has_esc = text.find(kEsc) != std::string_view::npos;
  std::string out;
  if (total <= limit) {
    out.assign(text);
    if (has_esc && !out.ends_with(kResetSequence)) {
      out.append(kResetSequence);
    }
    return out;
  }

  const WidthMode mode = CurrentWidthMode();
  internal::EscapeTokenizer tokens(text, internal::EscapeRules::kCut);
  internal::EscapeToken token{};
  bool copied_sequence = false;
  bool ended_open = false;
  std::size_t running = 0;
  bool fits = true;
  while (fits && tokens.Next(token)) {
    switch (token.kind) {
      case internal::EscapeToken::Kind::kText:
        fits = AppendWhileFitting(out, token.bytes, mode, limit, running);
        break;
      case internal::EscapeToken::Kind::kSequence:
        AppendDecoded(out, token.bytes);
        copied_sequence = true;
        break;
      case internal::EscapeToken::Kind::kDropped:
        break;
      case internal::EscapeToken::Kind::kOpen:
        ended_open = true;
        break;
    }
  }

  const bool open_colour = ended_open &&
                           text.find("\x1b[") != std::string_view::npos &&
                           running >= 1;
  if ((copied_sequence || open_colour) && !out.ends_with(kResetSequence)) {
    out.append(kResetSequence);
  }
  return out;
}

}  // namespace kelvara
