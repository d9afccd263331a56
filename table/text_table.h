// TextTable: a fixed-width text table with ASCII borders, filled with one
// header and any number of rows, then drawn once to the stream it was created
// with.
//
// The header is prepared when it is set; rows are stored unchanged and prepared
// when the table is drawn. Not thread-safe: a table belongs to one caller.
#ifndef KELVARA_TABLE_TEXT_TABLE_H_
#define KELVARA_TABLE_TEXT_TABLE_H_

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// The prepared cell lines of one header or row. (Representation is the table's
// own.)
class CellGrid;

// What drawing receives: column count, widths, the header grid and the row
// grids.
struct PreparedTable;

class TextTable {
 public:
  // `out` must outlive the table.
  explicit TextTable(std::ostream& out);

  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  void SetHeaderTexts(std::span<const std::string_view> texts);
  void SetHeaderTexts(std::initializer_list<std::string_view> texts);

  void AddRowTexts(std::span<const std::string_view> texts);
  void AddRowTexts(std::initializer_list<std::string_view> texts);

  PreparedTable PrepareTable() const;
};

// Writes the whole table, line by line, to its stream. Write failures are not
// detected.
void DrawTable(const TextTable& table);

}  // namespace kelvara

#endif  // KELVARA_TABLE_TEXT_TABLE_H_
