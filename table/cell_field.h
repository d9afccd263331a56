// The field a cell text is drawn in: a padding on each side of the text, then
// spaces up to its column's width. The table has one fixed style, so the
// paddings are constants; what they add to a drawn line is told here for every
// part of the table that counts it.
//
// Stateless: safe to call from several threads.
#ifndef KELVARA_TABLE_CELL_FIELD_H_
#define KELVARA_TABLE_CELL_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view kCellLeftPadding = " ";
inline constexpr std::string_view kCellRightPadding = " ";
// The bytes of both paddings, which are as many columns.
inline constexpr std::size_t kCellPaddingBytes =
    kCellLeftPadding.size() + kCellRightPadding.size();

// The bytes the field of a cell text of `width` columns takes beyond its
// column's width less `width`: the text's own bytes, and for a text of one
// control byte, which counts a column alone but none inside the field, the
// spaces that fill the field up to its column.
std::uint64_t FieldTextBytes(std::string_view text, std::size_t width);

}  // namespace kelvara

#endif  // KELVARA_TABLE_CELL_FIELD_H_
