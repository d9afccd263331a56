// RowStore: the rows of a text table, in the order they were added, each
// handed out as a CellGrid.
//
// A row whose texts hold no tab and no line feed, the common case, is packed
// as it is into large blocks (table/packed_cells.h: its cell count, twice,
// plus one when a cell leaves something in force, then its cells, each its
// width when that is not its length, and its text or, for a text inside the one
// the store was lent, where it lies there, or the pieces a text joins when they
// take fewer bytes) and read from there in place, so that a million rows cost a
// few hundred allocations, not one per cell, and no stored text is ever copied
// to grow a buffer. A row never straddles two blocks and a block never moves,
// so a row's start stays valid while rows are added; where each row starts is
// kept at its block's end, in memory the rows already took, not in a list that
// grows. Any other row is prepared by its caller (tabs expanded) and cut at
// line feeds into listed cells on the side.
//
// Not thread-safe: a store belongs to one table.
#ifndef KELVARA_TABLE_ROW_STORE_H_
#define KELVARA_TABLE_ROW_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/cell_grid.h"

namespace kelvara {

struct RowMeasure;  // table/table_budget.h

class RowStore {
 public:
  // The most room a block may have left unused, for the table's budget:
  // blocks grow up to this size, and only a row that does not fit in it with
  // its start gets a block of its own, which it fills.
  static constexpr std::size_t kMaxBlockRoom = std::size_t{2} << 20;

  RowStore();
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // Row texts that lie whole inside `lent` are from now on kept as where they
  // lie there, not copied: `lent` must stay as it is for as long as the store
  // is read. Call it before the first row.
  void Lend(std::string_view lent) { lent_ = lent; }

  // Lets every row go, and every block but a first one of the smallest size,
  // kept for the rows to come (within the room that the budget counts for the
  // last block): the store is then as it was before its first row, lent what
  // it was lent.
  void Clear();

  std::size_t RowCount() const { return packed_rows_ + side_rows_.size(); }
  // The grid of row `row`, borrowing this store. REQUIRES: row < RowCount().
  CellGrid Row(std::size_t row) const;

  // A row's texts as packed: each text, `width` columns wide, and the pieces
  // it joins, to be stored as them (none: the text is stored as it is).
  struct PackedRow {
    std::span<const std::string_view> texts;
    std::span<const std::size_t> widths;
    // Empty, or one entry per text.
    std::span<const std::span<const std::string_view>> pieces;
    // Whether a text leaves something in force (CellGrid::MayLeaveState).
    bool leaves_state = false;
  };
  // The bytes `row` takes packed.
  std::size_t PackedSize(const PackedRow& row) const;
  // Packs `row`, whose texts hold no tab and no line feed, after the rows
  // stored, when `accept` agrees to what storing it takes (PackedCost of its
  // bytes, a std::uint64_t), and returns whether it did. A row refused changes
  // nothing. `accept` must not call into the store.
  template <typename Accept>
  bool AddPackedIf(const PackedRow& row, Accept&& accept) {
    const Draft draft = DraftRow(row);
    if (!accept(PackedCost(draft.size))) {
      return false;
    }
    StoreDraft(row, draft);
    return true;
  }
  // What storing a packed row of `size` bytes takes: its bytes, where it
  // starts, and the room it leaves unused for good (RoomLeftBehind).
  std::uint64_t PackedCost(std::size_t size) const {
    // Where the row starts takes four bytes at its block's end: eight counted.
    return std::uint64_t{size} + RoomLeftBehind(size) + 2 * kOffsetBytes;
  }
  // What preparing a row of `cell_count` texts on the side takes, whose texts
  // come to `bytes` bytes once their tabs are expanded and are cut into
  // `line_count` lines: its listed cells, the expanded texts handed to
  // Prepare, and the copies made on the way.
  static std::uint64_t PreparedCost(std::size_t cell_count, std::uint64_t bytes,
                                    std::uint64_t line_count);
  // The room that packing a row of `size` bytes would leave unused for good:
  // the last block's, when the row does not fit in it and starts a block.
  std::size_t RoomLeftBehind(std::size_t size) const {
    const std::size_t free = FreeRoom();
    return free >= size + kOffsetBytes ? 0 : free;
  }

  // Cuts `texts`, whose tabs are expanded, into cell lines on the side,
  // measuring them into `measure`, which must start empty. Until AddPrepared,
  // DropPrepared takes them out again.
  void Prepare(const std::vector<std::string>& texts, RowMeasure& measure);
  // Stores the row last prepared, of `cell_count` texts and `line_count`
  // lines.
  void AddPrepared(std::size_t cell_count, std::size_t line_count);
  void DropPrepared();

 private:
  // A row prepared on the side.
  struct SideRow {
    std::size_t row;         // index of the row
    std::size_t first_cell;  // index of its first cell in side_
    std::size_t line_count;
    std::size_t cell_count;
    bool leaves_state;  // CellGrid::MayLeaveState
  };

  // Where a packed row starts in its block: four bytes are enough, since a
  // block holds rows below kMaxBlockRoom, or one row alone.
  static constexpr std::size_t kOffsetBytes = sizeof(std::uint32_t);

  // A row about to be packed: its bytes, and whether they are written already
  // in the last block's free room, where the row is stored if accepted.
  struct Draft {
    std::size_t size;
    bool written;
  };
  // Writes `row` in the last block's free room when it is sure to fit there,
  // as it sizes it: room that no stored row holds, so that a row refused
  // leaves nothing behind. Otherwise only sizes it.
  Draft DraftRow(const PackedRow& row);
  // Stores the row that `draft` sized, writing it into a new block when it was
  // not written yet.
  void StoreDraft(const PackedRow& row, const Draft& draft);

  // The last block's room that neither its rows nor their offsets take.
  std::size_t FreeRoom() const;
  // Room for `size` bytes in the last block, with room for the row's offset.
  char* Room(std::size_t size);

  std::string_view lent_;
  // A block's bytes, from new[] or mapped on their own (mapped: their size).
  struct BlockFree {
    std::size_t mapped;
    void operator()(char* bytes) const;
  };
  using Block = std::unique_ptr<char[], BlockFree>;
  static Block NewBlock(std::size_t size);
  // A block holds packed rows from its start and, from its end down, where
  // each starts: the offset of its first row in its last four bytes.
  struct StoredBlock {
    Block bytes;
    std::size_t size;
    std::size_t first_row;  // among the packed rows
  };
  std::vector<StoredBlock> blocks_;
  std::size_t block_used_ = 0;  // the last block's bytes of rows
  std::size_t block_rows_ = 0;  // the last block's rows
  std::size_t packed_rows_ = 0;

  // Rows that were prepared on the side, by row, and their cells.
  std::vector<SideRow> side_rows_;
  ListedCells side_;
  std::size_t prepared_first_cell_ = 0;
  bool prepared_leaves_state_ = false;
};

}  // namespace kelvara

#endif  // KELVARA_TABLE_ROW_STORE_H_
