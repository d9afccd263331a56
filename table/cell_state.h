// What a cell line leaves in force in a terminal, and the sequences that end
// it. A cell keeps colour and style (SGR) and hyperlinks (OSC 8), which do not
// draw anything but change the terminal's state for all that follows; drawing
// writes the sequences given here after each cell line, so that nothing a cell
// turns on outlives its field. Stateless and thread-safe.
#ifndef KELVARA_TABLE_CELL_STATE_H_
#define KELVARA_TABLE_CELL_STATE_H_

#include <cstddef>
#include <string_view>

#include "table/text_width.h"

namespace kelvara {

// Ends an OSC 8 hyperlink: a link to no URI.
inline constexpr std::string_view kLinkEnd = "\x1b]8;;\x1b\\";

// The most bytes that ClosingSequences returns.
inline constexpr std::size_t kLongestClosingSequences =
    kResetSequence.size() + kLinkEnd.size();

// The sequences that, written after `text`, end what it leaves in force, each
// told as the width rules tell sequences (TextWidth): kResetSequence when an
// SGR (ESC "[", only digits, ":" and ";", then "m") that is not a plain reset
// (ESC "[m" or ESC "[0m") follows the last plain reset; then kLinkEnd when the
// last OSC 8 (ESC "]8;" up to BEL or ESC "\") does not end a link, that is when
// a URI, or no ";" at all, follows its parameters. Empty when the text leaves
// neither, a text without ESC first of all. Every sequence returned measures 0
// columns. Views static storage. Total: any bytes; one pass over a text that
// holds ESC.
std::string_view ClosingSequences(std::string_view text);

}  // namespace kelvara

#endif  // KELVARA_TABLE_CELL_STATE_H_
