#include "table/terminal_controls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "table/text_width.h"
#include "unicode/byte_scan.h"

namespace kelvara {
namespace {

using internal::EscapeRules;
using internal::EscapeToken;
using internal::EscapeTokenizer;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr unsigned char kC1Lead = 0xC2;  // U+0080..U+009F are C2 80..C2 9F
constexpr char kUndecodable = '\xFF';

// Marks each byte of `word` that may begin a control: one below 0x20, 0x7F or
// 0xC2.
inline std::uint64_t ControlBytes(std::uint64_t word) {
  return MarkBytesBelow(word, 0x20) | MarkBytesEqual(word, 0x7F) |
         MarkBytesEqual(word, kC1Lead);
}

inline bool IsSpecial(unsigned char b) {
  return b < 0x20 || b == 0x7F || b == kC1Lead;
}

inline bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

inline bool IsC1Second(unsigned char b) { return b >= 0x80 && b <= 0x9F; }

// True when `bytes` holds a byte below 0x20, DEL or a C1 control.
bool HoldsControl(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F ||
        (b == kC1Lead && i + 1 < bytes.size() &&
         IsC1Second(static_cast<unsigned char>(bytes[i + 1])))) {
      return true;
    }
  }
  return false;
}

// Whether a whole sequence of the measuring rules stays under `kept`. An SGR
// with a private marker ("<", "=", ">", "?") or an intermediate byte sets or
// asks the terminal something instead. An OSC 8 whose body holds a control
// would end early in a terminal and let the rest act.
bool Keeps(std::string_view sequence, KeptEscapes kept) {
  if (kept == KeptEscapes::kNone) {
    return false;
  }
  if (sequence[1] == '[') {
    if (sequence.back() != 'm') {
      return false;
    }
    for (const char c : sequence.substr(2, sequence.size() - 3)) {
      if (c < '0' || c > ';') {
        return false;
      }
    }
    return true;
  }
  constexpr std::string_view kLinkStart = "\x1b]8;";
  if (!sequence.starts_with(kLinkStart)) {
    return false;
  }
  const std::size_t end = sequence.size() - (sequence.back() == '\a' ? 1 : 2);
  return end >= kLinkStart.size() &&
         !HoldsControl(
             sequence.substr(kLinkStart.size(), end - kLinkStart.size()));
}

// One run of RemoveTerminalControls over a text. The output is written over
// the text behind the point read, which it never passes: memmove throughout.
// What the width rules measure is the visible text, the bytes outside the
// sequences they recognise, taken as one stream; the removal works on that
// stream, with the kept sequences in their places between its bytes.
class Remover {
 public:
  Remover(std::string& text, KeptEscapes kept)
      : data_(text.data()), in_(text), kept_(kept) {}

  // Returns the size of the output.
  std::size_t Run() {
    EscapeTokenizer tokens(in_, EscapeRules::kMeasure);
    EscapeToken token{};
    while (tokens.Next(token)) {
      if (token.kind != EscapeToken::Kind::kText) {
        if (Keeps(token.bytes, kept_)) {
          std::memmove(data_ + out_, token.bytes.data(), token.bytes.size());
          out_ += token.bytes.size();
        }
        continue;
      }
      FilterText(token.bytes, tokens);
    }
    return out_;
  }

 private:
  // Filters one text token; `tokens` stands after it.
  void FilterText(std::string_view bytes, const EscapeTokenizer& tokens) {
    const std::size_t base =
        static_cast<std::size_t>(bytes.data() - in_.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t j = i;
      while (j < bytes.size() &&
             !IsSpecial(static_cast<unsigned char>(bytes[j]))) {
        ++j;
      }
      WriteVisible(bytes.substr(i, j - i));
      if (j == bytes.size()) {
        return;
      }
      i = j + 1;
      const auto b = static_cast<unsigned char>(bytes[j]);
      if (b == kC1Lead) {
        if (i < bytes.size()) {
          if (!IsC1Second(static_cast<unsigned char>(bytes[i]))) {
            WriteVisible(bytes.substr(j, 1));
            continue;
          }
          ++i;
        } else if (!IsC1Second(FirstVisibleByteAfter(tokens))) {
          WriteVisible(bytes.substr(j, 1));
          continue;
        } else {
          // The second byte opens the next text token, past sequences.
          skip_next_visible_ = true;
        }
        MarkRemoval();
        continue;
      }
      FilterControl(base + j);
    }
  }

  // The control byte at `at` of the text: kept, a space, or removed. Only
  // bytes ahead of the one read are read: those behind may be overwritten.
  void FilterControl(std::size_t at) {
    const char c = in_[at];
    const bool ends_line = at + 1 == in_.size() || in_[at + 1] == '\n';
    if (c == '\n') {
      line_start_ = at + 1;
    }
    if (c == '\t' || c == '\n' ||
        (c == '\r' && kept_ == KeptEscapes::kNone && at + 1 < in_.size() &&
         in_[at + 1] == '\n')) {
      WriteVisible(in_.substr(at, 1));
    } else if (ends_line && at == line_start_) {
      // A line of this byte alone measures one column.
      WriteVisible(" ");
    } else {
      MarkRemoval();
    }
  }

  // The first byte of the next text token, or 0 when there is none.
  static unsigned char FirstVisibleByteAfter(EscapeTokenizer tokens) {
    EscapeToken token{};
    while (tokens.Next(token)) {
      if (token.kind == EscapeToken::Kind::kText) {
        return static_cast<unsigned char>(token.bytes[0]);
      }
    }
    return 0;
  }

  // Appends visible bytes.
  void WriteVisible(std::string_view bytes) {
    if (!bytes.empty() && skip_next_visible_) {
      skip_next_visible_ = false;
      bytes.remove_prefix(1);
    }
    if (bytes.empty()) {
      return;
    }
    if (broken_lead_ != kNone) {
      if (IsContinuation(static_cast<unsigned char>(bytes[0]))) {
        data_[broken_lead_] = kUndecodable;
      }
      broken_lead_ = kNone;
    }
    std::memmove(data_ + out_, bytes.data(), bytes.size());
    const std::size_t n = bytes.size() < tail_.size() ? bytes.size() : 3;
    for (std::size_t k = bytes.size() - n; k < bytes.size(); ++k) {
      tail_[0] = tail_[1];
      tail_[1] = tail_[2];
      tail_[2] = out_ + k;
    }
    out_ += bytes.size();
  }

  // Notes that visible bytes were removed here: a lead byte whose sequence
  // they cut short must not take the continuation bytes after them.
  void MarkRemoval() {
    if (broken_lead_ != kNone) {
      return;
    }
    std::size_t continuations = 0;
    for (std::size_t k = tail_.size(); k-- > 0;) {
      if (tail_[k] == kNone) {
        return;
      }
      const auto b = static_cast<unsigned char>(data_[tail_[k]]);
      if (IsContinuation(b)) {
        ++continuations;
        continue;
      }
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (b >= 0xC2 && b <= 0xF4 && continuations + 1 < length) {
        broken_lead_ = tail_[k];
      }
      return;
    }
  }

  char* const data_;
  const std::string_view in_;  // the text, read ahead of the output
  const KeptEscapes kept_;
  std::size_t out_ = 0;
  // Output offsets of the last three visible bytes, oldest first.
  std::array<std::size_t, 3> tail_ = {kNone, kNone, kNone};
  // The lead byte that the last removal cut short, until a visible byte.
  std::size_t broken_lead_ = kNone;
  // A C1 control's second byte opens the next text token.
  bool skip_next_visible_ = false;
  // Where the line of the byte read starts: every line feed is visible text.
  std::size_t line_start_ = 0;
};

}  // namespace

bool MayHoldTerminalControls(std::string_view text) {
  return FindMarkedByte(text, ControlBytes) != text.size();
}

void RemoveTerminalControls(std::string& text, KeptEscapes kept) {
  if (!MayHoldTerminalControls(text)) {
    return;
  }
  text.resize(Remover(text, kept).Run());
}

}  // namespace kelvara
