// Removal of what a terminal would act on from a text that came from outside,
// so that writing it can neither move the cursor nor clear the screen, set the
// window title or the clipboard, nor ask the terminal to answer. Colour and
// style (SGR) and hyperlinks (OSC 8) may stay: a pager's raw mode for colour
// passes the same two and nothing else.
//
// Everything removed measures 0 columns under the width rules
// (table/text_width.h), whose escape tokenizer tells the sequences here too,
// so every line of a text measures the same before and after. Stateless and
// thread-safe.
#ifndef KELVARA_TABLE_TERMINAL_CONTROLS_H_
#define KELVARA_TABLE_TERMINAL_CONTROLS_H_

#include <string>
#include <string_view>

namespace kelvara {

// The escape sequences that RemoveTerminalControls keeps.
enum class KeptEscapes {
  // A table cell's: SGR, ESC "[" then only digits, ":" and ";" then "m"; and
  // OSC 8, ESC "]8;" up to BEL or ESC "\", whose body holds no control.
  kColourAndLinks,
  // A log line's: none, since it has no colour. A carriage return directly
  // before a line feed stays, so that a text's CR LF line ends survive.
  kNone,
};

// False when `text` holds no byte below 0x20, no 0x7F and no 0xC2:
// RemoveTerminalControls then leaves it as it is. Fast enough to call on every
// text.
bool MayHoldTerminalControls(std::string_view text);

// Removes from `text`, in place, what a terminal would act on:
// - every escape sequence that the width rules recognise (a whole control
//   sequence or operating system command) but those that `kept` names;
// - the ESC of every other sequence (a lone ESC, ESC "(" "B", one that never
//   ends): the bytes after it stay, as the width rules count them;
// - every C0 control but tab and line feed, DEL, and every C1 control
//   U+0080..U+009F, also when escape sequences stand between its two bytes.
// Two rules keep the width of every line (the text between line feeds) as it
// was. A line of one such byte alone, which the width rules count as one
// column, becomes one space. An undecodable lead byte that a removal would
// join with the bytes after it into a code point becomes the byte 0xFF,
// undecodable as well. A text for which MayHoldTerminalControls is false is
// not changed. The text never grows. Total: any bytes, any length; no byte is
// looked at more than a constant number of times, and nothing is allocated.
void RemoveTerminalControls(std::string& text, KeptEscapes kept);

}  // namespace kelvara

#endif  // KELVARA_TABLE_TERMINAL_CONTROLS_H_
