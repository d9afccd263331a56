// Display width of text in terminal columns.
//
// The width mode (East Asian ambiguous width, narrow box drawing) and the tab
// width are process-wide values: the mode is fixed by ChooseWidthMode() as the
// process starts, the tab width on first need. Every function here may be
// called from several threads.
#ifndef KELVARA_TABLE_TEXT_WIDTH_H_
#define KELVARA_TABLE_TEXT_WIDTH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// Width of `text` in columns. Escape sequences are not counted; each
// undecodable byte counts as one U+FFFD.
std::size_t TextWidth(std::string_view text);

// Width of one code point under the process-wide width mode: 0, 1, 2, or the
// tab width for a tab.
int CodePointWidth(char32_t c);

// The longest leading part of `text` that fits into `width` columns, escape
// sequences copied whole. A negative width gives the empty text.
std::string CutToWidth(std::string_view text, std::ptrdiff_t width);

}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_WIDTH_H_
