#include "table/escape_tokenizer.h"

#include <cstddef>
#include <string_view>

namespace kelvara::internal {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

}  // namespace

std::size_t EscapeTokenizer::CommandEnd(std::size_t pos, bool stop_at_line_feed,
                                        std::size_t* stop) const {
  for (std::size_t i = pos; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == kBel) {
      return i + 1;
    }
    if (c == kEsc && i + 1 < text_.size() && text_[i + 1] == '\\') {
      return i + 2;
    }
    if (stop_at_line_feed && c == '\n') {
      *stop = i;
      return 0;
    }
  }
  if (stop != nullptr) {
    *stop = text_.size();
  }
  return 0;
}

std::size_t EscapeTokenizer::MeasuredSequenceEnd(std::size_t pos) {
  const std::size_t size = text_.size();
  if (pos + 1 >= size) {
    return 0;
  }
  const auto at = [this](std::size_t i) {
    return static_cast<unsigned char>(text_[i]);
  };
  if (text_[pos + 1] == '[') {
    std::size_t i = pos + 2;
    while (i < size && InRange(at(i), 0x30, 0x3F)) {
      ++i;
    }
    while (i < size && InRange(at(i), 0x20, 0x2F)) {
      ++i;
    }
    return i < size && InRange(at(i), 0x40, 0x7E) ? i + 1 : 0;
  }
  // A command that found no end before a line feed (or the end of the text)
  // tells the same of every command that starts before that point: their
  // bodies are parts of its body. Remembering it keeps a text of many open
  // commands linear.
  if (text_[pos + 1] == ']' && pos >= commands_fail_before_) {
    std::size_t stop = 0;
    const std::size_t end = CommandEnd(pos + 2, true, &stop);
    if (end == 0) {
      commands_fail_before_ = stop;
    }
    return end;
  }
  return 0;
}

EscapeToken EscapeTokenizer::CutSequence(std::size_t pos) const {
  using Kind = EscapeToken::Kind;
  const std::size_t size = text_.size();
  const auto token = [this, pos](Kind kind, std::size_t end) {
    return EscapeToken{kind, text_.substr(pos, end - pos)};
  };
  if (pos + 1 < size && text_[pos + 1] == ']') {
    const std::size_t end = CommandEnd(pos + 2, false, nullptr);
    return end == 0 ? token(Kind::kOpen, size) : token(Kind::kSequence, end);
  }
  // ESC "[" ends at its final byte; it and every other sequence end
  // unfinished at the next ESC.
  const bool control = pos + 1 < size && text_[pos + 1] == '[';
  for (std::size_t i = pos + (control ? 2 : 1); i < size; ++i) {
    const auto b = static_cast<unsigned char>(text_[i]);
    if (b == 0x1B) {
      return token(Kind::kDropped, i);
    }
    if (control && InRange(b, 0x40, 0x7E)) {
      return token(Kind::kSequence, i + 1);
    }
  }
  return token(Kind::kOpen, size);
}

bool EscapeTokenizer::Next(EscapeToken& token) {
  using Kind = EscapeToken::Kind;
  const std::size_t size = text_.size();
  if (pos_ >= size) {
    return false;
  }
  if (rules_ == EscapeRules::kCut) {
    if (text_[pos_] == kEsc) {
      token = CutSequence(pos_);
    } else {
      const std::size_t esc = text_.find(kEsc, pos_);
      token = {Kind::kText,
               text_.substr(pos_, esc == std::string_view::npos ? size - pos_
                                                                : esc - pos_)};
    }
    pos_ += token.bytes.size();
    return true;
  }
  if (found_end_ != 0 && found_at_ == pos_) {
    token = {Kind::kSequence, text_.substr(pos_, found_end_ - pos_)};
    pos_ = found_end_;
    found_end_ = 0;
    return true;
  }
  // Text runs up to the next ESC that opens a sequence; any other ESC is text.
  for (std::size_t search = pos_;;) {
    const std::size_t esc = text_.find(kEsc, search);
    if (esc == std::string_view::npos) {
      token = {Kind::kText, text_.substr(pos_)};
      pos_ = size;
      return true;
    }
    const std::size_t end = MeasuredSequenceEnd(esc);
    if (end != 0 && esc == pos_) {
      token = {Kind::kSequence, text_.substr(pos_, end - pos_)};
      pos_ = end;
      return true;
    }
    if (end != 0) {
      found_at_ = esc;
      found_end_ = end;
      token = {Kind::kText, text_.substr(pos_, esc - pos_)};
      pos_ = esc;
      return true;
    }
    search = esc + 1;
  }
}

}  // namespace kelvara::internal
