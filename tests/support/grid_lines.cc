/*
 * Copies every cell text of a grid into strings of its own, so the result does not depend on the
 * grid afterwards.
 */
#include "tests/support/grid_lines.h"

#include <cstddef>

namespace kelvara::testing {

Lines GridLines(const CellGrid& grid) {
  Lines lines(grid.LineCount());
  for (std::size_t n = 0; n < grid.LineCount(); ++n) {
    for (std::size_t i = 0; i < grid.CellCount(); ++i) {
      lines[n].emplace_back(grid.Text(n, i));
    }
  }
  return lines;
}

}  // namespace kelvara::testing
