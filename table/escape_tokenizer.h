// EscapeTokenizer: splits a text into visible text and terminal escape
// sequences, under the rules that measure text (TextWidth) or those that cut
// it (CutToWidth). See table/text_width.h for what each rule set is for.
#ifndef KELVARA_TABLE_ESCAPE_TOKENIZER_H_
#define KELVARA_TABLE_ESCAPE_TOKENIZER_H_

#include <cstddef>
#include <string_view>

namespace kelvara::internal {

// The two rule sets by which escape sequences are told from text.
enum class EscapeRules {
  // TextWidth's: ESC "[" [0-?]* [ -/]* [@-~], and ESC "]" up to the first BEL
  // or ESC "\" with no line feed before it, are sequences. Any other ESC,
  // and a sequence that does not end, is text (ESC counts no width).
  kMeasure,
  // CutToWidth's walk: every ESC opens a sequence. ESC "[" ends at the first
  // byte in 0x40..0x7E after the "["; ESC "]" at the first BEL or ESC "\",
  // line feeds included; an ESC inside ESC "]" belongs to it. Any other ESC
  // opens a sequence that never ends: the next ESC drops it unfinished.
  kCut,
};

struct EscapeToken {
  enum class Kind {
    kText,      // visible text: measured, or walked code point by code point
    kSequence,  // a whole escape sequence: no width, copied whole by a cut
    kDropped,   // kCut only: a sequence that the next ESC cut short
    kOpen,      // kCut only: a sequence still open where the text ends
  };
  Kind kind;
  std::string_view bytes;  // a part of the tokenized text
};

// Splits a text into EscapeTokens under one rule set, in a single pass: the
// tokens cover the text in order, with no gap, and no byte is looked at more
// than a constant number of times, however many sequences never end. The
// decisions look at ASCII bytes only, which a UTF-8 sequence never contains, so
// a token never splits a code point. Not thread-safe; views `text`, which must
// outlive it.
class EscapeTokenizer {
 public:
  EscapeTokenizer(std::string_view text, EscapeRules rules)
      : text_(text), rules_(rules) {}

  // The next token; false at the end of the text.
  bool Next(EscapeToken& token);

 private:
  // End of the sequence that the ESC at `pos` opens under kMeasure, or 0.
  std::size_t MeasuredSequenceEnd(std::size_t pos);
  // The token that the ESC at `pos` opens under kCut.
  EscapeToken CutSequence(std::size_t pos) const;
  // End of the operating system command whose body starts at `pos`: past its
  // BEL or ESC "\", or 0. With `stop_at_line_feed`, `*stop` is set to the
  // line feed or the end of the text when there is no such end.
  std::size_t CommandEnd(std::size_t pos, bool stop_at_line_feed,
                         std::size_t* stop) const;

  std::string_view text_;
  EscapeRules rules_;
  std::size_t pos_ = 0;
  // kMeasure: a sequence found by the last search for the end of a text token,
  // which the next call returns.
  std::size_t found_at_ = 0;
  std::size_t found_end_ = 0;
  // kMeasure: no ESC "]" that starts before this offset has an end, because a
  // search has passed the line feed or the end of the text that stops it.
  std::size_t commands_fail_before_ = 0;
};

}  // namespace kelvara::internal

#endif  // KELVARA_TABLE_ESCAPE_TOKENIZER_H_
