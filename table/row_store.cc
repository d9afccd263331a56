#include "table/row_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/packed_cells.h"
#include "table/table_budget.h"

namespace kelvara {
namespace {

// Blocks start small, so that a report of thirty rows stays small, and double
// up to RowStore::kMaxBlockRoom.
constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;

}  // namespace

RowStore::RowStore() = default;
RowStore::~RowStore() = default;

CellGrid RowStore::Row(std::size_t row) const {
  const std::uint32_t offset = row_offsets_[row];
  if (offset != kSideRow) {
    const auto block = static_cast<std::size_t>(
        std::upper_bound(block_first_rows_.begin(), block_first_rows_.end(),
                         row) -
        block_first_rows_.begin() - 1);
    const char* in = blocks_[block].get() + offset;
    const std::size_t cell_count = packed::GetVarint(in);
    return CellGrid::Packed(in, cell_count, lent_.data());
  }
  const auto side = std::lower_bound(
      side_rows_.begin(), side_rows_.end(), row,
      [](const SideRow& s, std::size_t r) { return s.row < r; });
  return CellGrid::Listed(side_, side->first_cell, side->line_count,
                          side->cell_count);
}

std::size_t RowStore::PackedSize(const PackedRow& row) const {
  std::size_t size = packed::VarintSize(row.texts.size());
  packed::CellWriter cells(lent_);
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    size += cells.Size(row.texts[i], row.widths[i],
                       row.pieces.empty() ? std::span<const std::string_view>()
                                          : row.pieces[i]);
  }
  return size;
}

char* RowStore::Room(std::size_t size) {
  if (blocks_.empty() || block_size_ - block_used_ < size) {
    const std::size_t next = blocks_.empty()
                                 ? kFirstBlockSize
                                 : std::min(kMaxBlockRoom, 2 * block_size_);
    block_size_ = std::max(next, size);
    // Uninitialised on purpose: only written bytes are ever read.
    blocks_.push_back(std::unique_ptr<char[]>(new char[block_size_]));
    block_first_rows_.push_back(row_offsets_.size());
    block_used_ = 0;
  }
  char* const room = blocks_.back().get() + block_used_;
  block_used_ += size;
  return room;
}

void RowStore::AddPacked(const PackedRow& row, std::size_t size) {
  char* const start = Room(size);
  char* out = packed::PutVarint(start, row.texts.size());
  packed::CellWriter cells(lent_);
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    out = cells.Put(out, row.texts[i], row.widths[i],
                    row.pieces.empty() ? std::span<const std::string_view>()
                                       : row.pieces[i]);
  }
  row_offsets_.push_back(
      static_cast<std::uint32_t>(start - blocks_.back().get()));
}

void RowStore::Prepare(const std::vector<std::string>& texts,
                       RowMeasure& measure) {
  prepared_first_cell_ = side_.ends.size();
  AppendCellLines(texts, side_, measure);
}

void RowStore::AddPrepared(std::size_t cell_count, std::size_t line_count) {
  side_rows_.push_back(
      {row_offsets_.size(), prepared_first_cell_, line_count, cell_count});
  row_offsets_.push_back(kSideRow);
}

void RowStore::DropPrepared() { side_.Truncate(prepared_first_cell_); }

}  // namespace kelvara
