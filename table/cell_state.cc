#include "table/cell_state.h"

#include <cstddef>
#include <string_view>

#include "table/escape_tokenizer.h"

namespace kelvara {
namespace {

using internal::EscapeRules;
using internal::EscapeToken;
using internal::EscapeTokenizer;

// The reset and the link end back to back: each result is a part of it.
constexpr char kBothEnds[] = "\x1b[0m\x1b]8;;\x1b\\";
constexpr std::string_view kBoth(kBothEnds, kLongestClosingSequences);
static_assert(kBoth.substr(0, kResetSequence.size()) == kResetSequence);
static_assert(kBoth.substr(kResetSequence.size()) == kLinkEnd);

constexpr std::string_view kLinkStart = "\x1b]8;";

bool IsSgr(std::string_view sequence) {
  if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'm') {
    return false;
  }
  for (const char c : sequence.substr(2, sequence.size() - 3)) {
    if (c < '0' || c > ';') {
      return false;
    }
  }
  return true;
}

bool IsPlainReset(std::string_view sequence) {
  return sequence == "\x1b[m" || sequence == kResetSequence;
}

// Whether the OSC 8 `sequence` leaves a link open: its parameters end at the
// first ";", and a link end names no URI after them. One with no such ";" is
// taken as open: a terminal may read it either way.
bool OpensLink(std::string_view sequence) {
  const std::size_t terminator = sequence.back() == '\a' ? 1 : 2;
  const std::string_view body = sequence.substr(
      kLinkStart.size(), sequence.size() - kLinkStart.size() - terminator);
  const std::size_t semicolon = body.find(';');
  return semicolon == std::string_view::npos || semicolon + 1 != body.size();
}

}  // namespace

std::string_view ClosingSequences(std::string_view text) {
  if (text.find('\x1b') == std::string_view::npos) {
    return {};
  }
  bool style = false;
  bool link = false;
  EscapeTokenizer tokens(text, EscapeRules::kMeasure);
  EscapeToken token{};
  while (tokens.Next(token)) {
    if (token.kind != EscapeToken::Kind::kSequence) {
      continue;
    }
    if (IsSgr(token.bytes)) {
      style = !IsPlainReset(token.bytes);
    } else if (token.bytes.starts_with(kLinkStart) &&
               token.bytes.size() > kLinkStart.size()) {
      link = OpensLink(token.bytes);
    }
  }
  if (style && link) {
    return kBoth;
  }
  if (style) {
    return kBoth.substr(0, kResetSequence.size());
  }
  return link ? kBoth.substr(kResetSequence.size()) : std::string_view();
}

}  // namespace kelvara
