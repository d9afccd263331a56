// Drawing of a prepared text table: ASCII borders on all four sides, a rule
// between every two columns, a separator below the header when rows follow,
// nothing between rows. Each cell line ends in the terminal state it began in:
// an SGR attribute or a link that it leaves in force is ended before the
// border that follows it.
//
// Each line, line feed included, goes to the stream in one write as soon as it
// is complete; there is no buffer between the table and the stream. Stateless:
// safe to call from several threads on different tables and streams.
#ifndef KELVARA_TABLE_DRAW_TABLE_H_
#define KELVARA_TABLE_DRAW_TABLE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "table/text_table.h"

namespace kelvara {

// The one glyph set: each glyph is one column wide.
inline constexpr char kHorizontalGlyph = '-';
inline constexpr char kVerticalGlyph = '|';
inline constexpr char kJunctionGlyph = '+';

// Prepares `table` and writes it, line by line, to the stream it was created
// with: no line is written before every row is prepared and every width fixed.
// `before_first_line`, when given, is called once in between, when the table
// is prepared whole and nothing of it is written yet. Changes neither the
// header nor the rows. Write failures are not detected.
// REQUIRES: the header is set and all rows are added.
void DrawTable(const TextTable& table,
               const std::function<void()>& before_first_line = nullptr);

// Appends the cell field of `text` (display width `width`) for a column
// `column_width` wide: exactly `column_width` columns. A text too wide for the
// field is first cut to fit (the prepared widths never let that happen); a
// field that measures narrower than the column (a cut that stops before a wide
// character, a text of one control byte) is filled with spaces on the right.
// Directly after the text, before its right padding, come the sequences that
// end what it leaves in force (ClosingSequences, table/cell_state.h), which
// measure 0 columns: for a cut text always, for a whole one when
// `may_leave_state`; a text that leaves nothing gets nothing.
void AppendCellField(std::string& line, std::string_view text,
                     std::size_t width, std::size_t column_width,
                     Alignment alignment, bool may_leave_state);

}  // namespace kelvara

#endif  // KELVARA_TABLE_DRAW_TABLE_H_
