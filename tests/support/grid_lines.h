// GridLines: the cell texts of a grid, line by line, for tests that compare a
// grid with the lines they expect.
#ifndef KELVARA_TESTS_SUPPORT_GRID_LINES_H_
#define KELVARA_TESTS_SUPPORT_GRID_LINES_H_

#include <string>
#include <vector>

#include "table/cell_grid.h"

namespace kelvara::testing {

// Line n holds the texts of the grid's cells on line n, in order.
using Lines = std::vector<std::vector<std::string>>;

Lines GridLines(const CellGrid& grid);

}  // namespace kelvara::testing

#endif  // KELVARA_TESTS_SUPPORT_GRID_LINES_H_
