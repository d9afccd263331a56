#include "table/text_width.h"

#include <cstdint>
#include <cstring>

#include "table/tab_columns.h"
#include "table/width_memo.h"
#include "unicode/unicode_tables.h"
#include "unicode/utf8.h"

namespace kelvara {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

// End of the control sequence ESC "[" [0-?]* [ -/]* [@-~] that starts at `pos`,
// or 0.
std::size_t ControlSequenceEnd(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 2;
  const auto at = [&](std::size_t j) {
    return static_cast<unsigned char>(text[j]);
  };
  while (i < text.size() && InRange(at(i), 0x30, 0x3F)) {
    ++i;
  }
  while (i < text.size() && InRange(at(i), 0x20, 0x2F)) {
    ++i;
  }
  if (i < text.size() && InRange(at(i), 0x40, 0x7E)) {
    return i + 1;
  }
  return 0;
}

// End of the operating system command ESC "]" that starts at `pos`: the
// shortest run without a line feed that ends with BEL or ESC "\", or 0 when
// there is none.
std::size_t OperatingSystemCommandEnd(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 2; i < text.size(); ++i) {
    if (text[i] == '\n') {
      return 0;
    }
    if (text[i] == kBel) {
      return i + 1;
    }
    if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\') {
      return i + 2;
    }
  }
  return 0;
}

// The widths of the four width classes (other, zero, wide, ambiguous), two bits
// each, so that a class's width takes a shift rather than another load.
constexpr unsigned kClassWidthsNarrow = 1u | 0u << 2 | 2u << 4 | 1u << 6;
constexpr unsigned kClassWidthsEastAsian = 1u | 0u << 2 | 2u << 4 | 2u << 6;

// Width of a code point that the decoder produced from two or more bytes (so
// not a surrogate and not ASCII) under `mode`, whose ambiguous width is given
// by `class_widths`.
inline std::size_t DecodedWidth(char32_t c, WidthMode mode,
                                unsigned class_widths) {
  // CJK Unified Ideographs: all wide in every mode (the generator checks it),
  // and the bulk of the text measured.
  if (c - 0x4E00u < 0x5200u) {
    return 2;
  }
  if (mode.narrowBoxDrawing && c >= 0x2500 && c <= 0x257F) {
    return 1;
  }
  const auto cls = static_cast<unsigned>(unicode::WidthClassOf(c));
  return (class_widths >> (cls * 2)) & 3u;
}

constexpr std::size_t kFoundEsc = static_cast<std::size_t>(-1);

// Texts up to this many bytes without ESC are measured directly: for them a
// memo lookup (hash, compare, lock, list update) costs more than measuring.
// Ten Chinese characters, about where the two cost the same.
constexpr std::size_t kDirectMaxBytes = 32;

// The sum of the code point widths of `text`. With kStopAtEsc, kFoundEsc as
// soon as an ESC byte shows that escape sequences must be deleted first;
// without, ESC counts 0.
template <bool kStopAtEsc>
std::size_t SumOfWidths(std::string_view text, WidthMode mode) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const unsigned class_widths =
      mode.ambiguousWide ? kClassWidthsEastAsian : kClassWidthsNarrow;
  std::size_t width = 0;
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (b >= 0x20 && b < 0x7F) {
        ++width;
      } else if (b == '\t') {
        width += static_cast<std::size_t>(TabColumns());
      } else if (kStopAtEsc && b == 0x1B) {
        return kFoundEsc;
      }
      ++p;
      continue;
    }
    // Three-byte sequences of E1..EC and EE..EF have no overlong or surrogate
    // forms to rule out: the common case of Chinese text.
    if (end - p >= 3 && ((b >= 0xE1 && b <= 0xEC) || b >= 0xEE) && b <= 0xEF &&
        (p[1] & 0xC0u) == 0x80 && (p[2] & 0xC0u) == 0x80) {
      const char32_t c =
          ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      width += DecodedWidth(c, mode, class_widths);
      p += 3;
      continue;
    }
    const auto pos = static_cast<std::size_t>(
        p - reinterpret_cast<const unsigned char*>(text.data()));
    const DecodedCodePoint d = DecodeUtf8(text, pos);
    width += DecodedWidth(d.code_point, mode, class_widths);
    p += d.length;
  }
  return width;
}

// Writes `text` less its escape sequences to `out` and returns the number of
// bytes written. REQUIRES: `out` has room for text.size() bytes.
std::size_t StripEscapeSequencesInto(std::string_view text, char* out) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kEsc && i + 1 < text.size()) {
      std::size_t end = 0;
      if (text[i + 1] == '[') {
        end = ControlSequenceEnd(text, i);
      }
      if (text[i + 1] == ']') {
        end = OperatingSystemCommandEnd(text, i);
      }
      if (end != 0) {
        i = end;
        continue;
      }
    }
    out[n++] = text[i++];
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
    return SumOfWidths<false>(
        std::string_view(visible, StripEscapeSequencesInto(text, visible)),
        mode);
  }
  return SumOfWidths<false>(internal::StripEscapeSequences(text), mode);
}

// The state of CutToWidth's walk through an escape sequence that is not yet
// complete.
class PendingSequence {
 public:
  bool active() const { return active_; }
  bool is_command() const { return active_ && second_ == U']'; }

  void Start(std::string_view bytes) {
    active_ = true;
    bytes_.assign(bytes);
    count_ = 1;
    second_ = 0;
    previous_was_esc_ = true;
  }

  // Adds one code point; returns true when it completes the sequence.
  bool Join(char32_t c, std::string_view bytes) {
    bytes_.append(bytes);
    ++count_;
    if (count_ == 2) {
      second_ = c;
    }
    bool complete = false;
    if (second_ == U'[') {
      complete = count_ >= 3 && c >= 0x40 && c <= 0x7E;
    } else if (second_ == U']') {
      complete = c == 0x07 || (c == U'\\' && previous_was_esc_);
    }
    previous_was_esc_ = c == 0x1B;
    if (complete) {
      active_ = false;
    }
    return complete;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  bool active_ = false;
  std::string bytes_;
  std::size_t count_ = 0;
  char32_t second_ = 0;
  bool previous_was_esc_ = false;
};

// Eight bytes at a time: kOnes * n holds n in every byte.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = kOnes * 0x80u;

// True when a byte of `word` is below 0x20 or above 0x7E. Exact for the word as
// a whole, though a borrow or carry may mark a neighbouring byte as well.
inline bool HasNonPrintableByte(std::uint64_t word) {
  const std::uint64_t below = (word - kOnes * 0x20u) & ~word;
  const std::uint64_t above = (word + kOnes * 0x01u) | word;
  return ((below | above) & kHighBits) != 0;
}

template <typename Word>
Word LoadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

bool IsPrintableAscii(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  if (size >= 8) {
    // Whole words, then the last eight bytes, which may overlap the last word.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      if (HasNonPrintableByte(LoadWord<std::uint64_t>(p + i))) {
        return false;
      }
    }
    return !HasNonPrintableByte(LoadWord<std::uint64_t>(p + size - 8));
  }
  if (size >= 4) {
    // The first four bytes and the last four, overlapping when fewer than 8.
    const std::uint64_t word =
        LoadWord<std::uint32_t>(p) |
        std::uint64_t{LoadWord<std::uint32_t>(p + size - 4)} << 32;
    return !HasNonPrintableByte(word);
  }
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b > 0x7E) {
      return false;
    }
  }
  return true;
}

namespace internal {

int CodePointWidthIn(char32_t c, WidthMode mode) {
  if (mode.narrowBoxDrawing && c >= 0x2500 && c <= 0x257F) {
    return 1;
  }
  if (c == U'\t') {
    return TabColumns();
  }
  if (c >= 0x20 && c <= 0x7E) {
    return 1;
  }
  if (c < 0x20 || c == 0x7F) {
    return 0;
  }
  if (c >= 0xD800 && c <= 0xDFFF) {
    return 0;
  }
  switch (unicode::WidthClassOf(c)) {
    case unicode::WidthClass::kZero:
      return 0;
    case unicode::WidthClass::kWide:
      return 2;
    case unicode::WidthClass::kAmbiguous:
      return mode.ambiguousWide ? 2 : 1;
    case unicode::WidthClass::kOther:
      break;
  }
  return 1;
}

std::string StripEscapeSequences(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(StripEscapeSequencesInto(text, out.data()));
  return out;
}

std::size_t TextWidthUncached(std::string_view text, WidthMode mode) {
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? static_cast<std::size_t>(TabColumns()) : 1;
  }
  const std::size_t width = SumOfWidths<true>(text, mode);
  if (width != kFoundEsc) {
    return width;
  }
  return WidthWithoutEscapeSequences(text, mode);
}

}  // namespace internal

std::size_t TextWidth(std::string_view text) {
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? static_cast<std::size_t>(TabColumns()) : 1;
  }
  if (text.empty()) {
    return 0;
  }
  // Plain ASCII, the bulk of a rate table, needs neither the width mode nor the
  // memo.
  if (IsPrintableAscii(text)) {
    return text.size();
  }
  const WidthMode mode = CurrentWidthMode();
  if (text.size() <= kDirectMaxBytes) {
    const std::size_t width = SumOfWidths<true>(text, mode);
    if (width != kFoundEsc) {
      return width;
    }
  }
  if (text.size() > kWidthMemoMaxTextBytes) {
    return internal::TextWidthUncached(text, mode);
  }
  const unsigned key =
      (mode.ambiguousWide ? 1u : 0u) | (mode.narrowBoxDrawing ? 2u : 0u);
  WidthMemo& memo = ProcessWidthMemo();
  if (const auto width = memo.Find(key, text)) {
    return *width;
  }
  const std::size_t width = internal::TextWidthUncached(text, mode);
  memo.Insert(key, text, width);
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
  PendingSequence pending;
  bool copied_sequence = false;
  std::size_t running = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedCodePoint d = DecodeUtf8(text, i);
    const std::string_view bytes =
        d.valid ? text.substr(i, d.length) : kReplacementUtf8;
    i += d.length;
    if (d.code_point == 0x1B) {
      // An ESC inside an operating system command may begin its terminator ESC
      // "\".
      if (pending.is_command()) {
        pending.Join(d.code_point, bytes);
      } else {
        pending.Start(bytes);  // a sequence still pending is dropped
      }
      continue;
    }
    if (pending.active()) {
      if (pending.Join(d.code_point, bytes)) {
        out.append(pending.bytes());
        copied_sequence = true;
      }
      continue;
    }
    const auto w = static_cast<std::size_t>(
        internal::CodePointWidthIn(d.code_point, mode));
    if (running + w > limit) {
      break;
    }
    out.append(bytes);
    running += w;
  }

  const bool open_colour = pending.active() &&
                           text.find("\x1b[") != std::string_view::npos &&
                           running >= 1;
  if ((copied_sequence || open_colour) && !out.ends_with(kResetSequence)) {
    out.append(kResetSequence);
  }
  return out;
}

}  // namespace kelvara
