/*
 * Takes a cell text's size as its byte count, measuring the padded field only for a lone byte
 * outside printable ASCII.
 */
#include "table/cell_field.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/text_width.h"

namespace kelvara {

std::uint64_t FieldTextBytes(std::string_view text, std::size_t width) {
  if (text.size() != 1 || IsPrintableAscii(text)) {
    return text.size();
  }
  const std::string field =
      std::string(kCellLeftPadding).append(text).append(kCellRightPadding);
  const std::size_t field_width = TextWidth(field);
  // Width 1 in a field measuring 2 gives 1 + (3 - 2) = 2; the comparison keeps the unsigned
  // subtraction from wrapping.
  return 1 + (width + kCellPaddingBytes > field_width
                  ? width + kCellPaddingBytes - field_width
                  : 0);
}

}  // namespace kelvara
