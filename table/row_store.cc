#include "table/row_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/packed_cells.h"
#include "table/table_budget.h"
#include "unicode/page_advice.h"

// AddressSanitizer watches the bounds of what new[] hands out, not of a
// mapping, and the fuzzers measure the heap through operator new: their builds
// take every block from new[].
#if defined(__SANITIZE_ADDRESS__)
#define KELVARA_BLOCKS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARA_BLOCKS_FROM_NEW 1
#endif
#endif

namespace kelvara {
namespace {

// Blocks start small, so that a report of thirty rows stays small, and double
// up to kLastSmallBlock; the blocks after it take RowStore::kMaxBlockRoom.
// On Linux, outside the sanitizer's builds, such a block is mapped on its own
// at a 2 MiB boundary with the advice to back it with one huge page (as the
// reply's body is): a big table is then written through a few page faults
// instead of one per 4 KiB, which spares a 250,000-row table some 4% to 11% of
// its CPU time. Elsewhere, and where the mapping fails, it comes from new[].
constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
constexpr std::size_t kLastSmallBlock = std::size_t{64} << 10;

// The pieces of cell `cell` of `row`: none when it is stored whole.
std::span<const std::string_view> PiecesOf(const RowStore::PackedRow& row,
                                           std::size_t cell) {
  return row.pieces.empty() ? std::span<const std::string_view>()
                            : row.pieces[cell];
}

// The number that opens a packed row: its cell count, and whether a cell
// leaves something in force, so that drawing looks for what to end only in the
// rows that need it.
std::size_t RowHead(const RowStore::PackedRow& row) {
  return 2 * row.texts.size() + (row.leaves_state ? 1 : 0);
}

// Writes `row` packed at `out`, as `lent` lends, and returns the end.
char* PutRow(char* out, const RowStore::PackedRow& row, std::string_view lent) {
  out = packed::PutVarint(out, RowHead(row));
  packed::CellWriter cells(lent);
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    out = cells.Put(out, row.texts[i], row.widths[i], PiecesOf(row, i));
  }
  return out;
}

}  // namespace

void RowStore::BlockFree::operator()(char* bytes) const {
  if (mapped == 0) {
    delete[] bytes;
  } else {
    ::munmap(bytes, mapped);
  }
}

RowStore::Block RowStore::NewBlock(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && \
    !defined(KELVARA_BLOCKS_FROM_NEW)
  // Twice the size is mapped and all but the aligned block given back, so
  // that the block never holds more address space than its size for longer
  // than this call. Where that fails (near the data limit), new[] says.
  if (size == kMaxBlockRoom) {
    void* const map = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      char* const start = static_cast<char*>(map);
      const std::size_t head =
          WholePagesWithin(reinterpret_cast<std::uintptr_t>(start), 2 * size,
                           size)
              .offset;
      if (head != 0) {
        ::munmap(start, head);
      }
      ::munmap(start + head + size, size - head);
      AdviseHugePages(start + head, size);
      return Block(start + head, BlockFree{size});
    }
  }
#endif
  return Block(new char[size], BlockFree{0});
}

RowStore::RowStore() = default;
RowStore::~RowStore() = default;

CellGrid RowStore::Row(std::size_t row) const {
  // Rows on the side are few, or none: the packed rows are numbered without
  // them.
  std::size_t packed_row = row;
  if (!side_rows_.empty()) {
    const auto side = std::lower_bound(
        side_rows_.begin(), side_rows_.end(), row,
        [](const SideRow& s, std::size_t r) { return s.row < r; });
    if (side != side_rows_.end() && side->row == row) {
      return CellGrid::Listed(side_, side->first_cell, side->line_count,
                              side->cell_count, side->leaves_state);
    }
    packed_row -= static_cast<std::size_t>(side - side_rows_.begin());
  }
  const auto block =
      std::upper_bound(
          blocks_.begin(), blocks_.end(), packed_row,
          [](std::size_t r, const StoredBlock& b) { return r < b.first_row; }) -
      1;
  std::uint32_t offset = 0;
  std::memcpy(&offset,
              block->bytes.get() + block->size -
                  kOffsetBytes * (packed_row - block->first_row + 1),
              kOffsetBytes);
  const char* in = block->bytes.get() + offset;
  const std::size_t head = packed::GetVarint(in);
  return CellGrid::Packed(in, head >> 1, lent_.data(), (head & 1) != 0);
}

std::size_t RowStore::PackedSize(const PackedRow& row) const {
  std::size_t size = packed::VarintSize(RowHead(row));
  packed::CellWriter cells(lent_);
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    size += cells.Size(row.texts[i], row.widths[i], PiecesOf(row, i));
  }
  return size;
}

std::uint64_t RowStore::PreparedCost(std::size_t cell_count,
                                     std::uint64_t bytes,
                                     std::uint64_t line_count) {
  // The expanded texts once more, and for each text a string and what its
  // copies on the way may leave over, and the row's own entry.
  return ListedCells::Cost(line_count * cell_count, bytes) + bytes +
         cell_count * (sizeof(std::string) + 64) + 128;
}

std::size_t RowStore::FreeRoom() const {
  return blocks_.empty()
             ? 0
             : blocks_.back().size - block_used_ - kOffsetBytes * block_rows_;
}

char* RowStore::Room(std::size_t size) {
  if (blocks_.empty() || FreeRoom() < size + kOffsetBytes) {
    const std::size_t doubled = blocks_.empty() ? 0 : 2 * blocks_.back().size;
    const std::size_t next = blocks_.empty()              ? kFirstBlockSize
                             : doubled <= kLastSmallBlock ? doubled
                                                          : kMaxBlockRoom;
    const std::size_t block_size = std::max(next, size + kOffsetBytes);
    // Uninitialised on purpose: only written bytes are ever read.
    blocks_.push_back({NewBlock(block_size), block_size, packed_rows_});
    block_used_ = 0;
    block_rows_ = 0;
  }
  char* const room = blocks_.back().bytes.get() + block_used_;
  block_used_ += size;
  return room;
}

RowStore::Draft RowStore::DraftRow(const PackedRow& row) {
  // The most a row takes beside its texts' bytes: ten bytes for each number
  // (its head, a cell's head, width and piece count, a piece's head and
  // distance).
  std::uint64_t bound = 10;
  for (std::size_t i = 0; i < row.texts.size(); ++i) {
    bound += 30 + row.texts[i].size() + 20 * PiecesOf(row, i).size();
  }
  if (blocks_.empty() || bound + kOffsetBytes > FreeRoom()) {
    return {PackedSize(row), false};
  }
  char* const start = blocks_.back().bytes.get() + block_used_;
  return {static_cast<std::size_t>(PutRow(start, row, lent_) - start), true};
}

void RowStore::StoreDraft(const PackedRow& row, const Draft& draft) {
  char* const start = Room(draft.size);
  if (!draft.written) {
    PutRow(start, row, lent_);
  }
  StoredBlock& block = blocks_.back();
  const auto offset = static_cast<std::uint32_t>(start - block.bytes.get());
  ++block_rows_;
  std::memcpy(block.bytes.get() + block.size - kOffsetBytes * block_rows_,
              &offset, kOffsetBytes);
  ++packed_rows_;
}

void RowStore::Clear() {
  if (!blocks_.empty() && blocks_.front().size == kFirstBlockSize) {
    blocks_.erase(blocks_.begin() + 1, blocks_.end());
  } else {
    blocks_.clear();
  }
  block_used_ = 0;
  block_rows_ = 0;
  packed_rows_ = 0;
  // The side's buffers go with their rows: kept, they would hold what no
  // table's budget counts any more. Most tables have none.
  if (side_rows_.capacity() != 0 || side_.ends.capacity() != 0) {
    std::vector<SideRow>().swap(side_rows_);
    side_ = ListedCells();
  }
  prepared_first_cell_ = 0;
  prepared_leaves_state_ = false;
}

void RowStore::Prepare(const std::vector<std::string>& texts,
                       RowMeasure& measure) {
  prepared_first_cell_ = side_.ends.size();
  AppendCellLines(texts, side_, measure);
  prepared_leaves_state_ = measure.leaves_state;
}

void RowStore::AddPrepared(std::size_t cell_count, std::size_t line_count) {
  side_rows_.push_back({RowCount(), prepared_first_cell_, line_count,
                        cell_count, prepared_leaves_state_});
}

void RowStore::DropPrepared() { side_.Truncate(prepared_first_cell_); }

}  // namespace kelvara
