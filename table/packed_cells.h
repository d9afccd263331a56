// The packed cell encoding of stored rows: each number a LEB128 varint (seven
// bits a byte, low bits first, the high bit set on every byte but the last),
// each cell its byte length and then its bytes, or where they lie in a text
// the table was lent. Lengths are std::size_t because a text held in memory
// can never be longer than size_t counts, on 32-bit targets as on 64-bit ones
// (nor, under the table's budget, than a quarter of it, which a cell's head
// needs). The functions are stateless and thread-safe; a CellWriter or
// CellReader belongs to one caller.
#ifndef KELVARA_TABLE_PACKED_CELLS_H_
#define KELVARA_TABLE_PACKED_CELLS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvara::packed {

// The bytes PutVarint writes for `value`.
inline std::size_t VarintSize(std::size_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Writes `value` at `out` and returns the end of what it wrote. REQUIRES:
// VarintSize(value) bytes of room.
inline char* PutVarint(char* out, std::size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

// Reads the number at `in` and moves `in` past it. REQUIRES: `in` points at a
// number that PutVarint wrote.
inline std::size_t GetVarint(const char*& in) {
  std::size_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= static_cast<std::size_t>(byte & 0x7Fu) << shift;
    if (byte < 0x80) {
      return value;
    }
  }
}

// A cell is its head: its byte length times four, plus two when its bytes lie
// in the lent text (RowStore::Lend) rather than after it, plus one when its
// width is not its length; then that width, when it is not; then its bytes,
// or, for a lent cell, the distance, zigzag-coded, from the end of the row's
// previous lent cell (the lent text's start for the first) to where they
// start. The report's cells lie in the reply in order, a few bytes apart, and
// most are ASCII, as wide as they are long: such a cell takes two bytes
// whatever its length.
inline std::size_t ZigZag(std::ptrdiff_t value) {
  return value < 0 ? 2 * static_cast<std::size_t>(-(value + 1)) + 1
                   : 2 * static_cast<std::size_t>(value);
}
inline std::ptrdiff_t UnZigZag(std::size_t value) {
  return (value & 1) != 0 ? -static_cast<std::ptrdiff_t>(value >> 1) - 1
                          : static_cast<std::ptrdiff_t>(value >> 1);
}

// A cell as read back: its text and its width.
struct Cell {
  std::string_view text;
  std::size_t width;
};

// Writes and sizes the cells of one row, in order.
class CellWriter {
 public:
  // `lent`: the lent text, or empty.
  explicit CellWriter(std::string_view lent) : lent_(lent) {}

  // The bytes the cell of `text`, `width` columns wide, takes next.
  std::size_t Size(std::string_view text, std::size_t width) {
    const Placed placed = Place(text, width);
    return VarintSize(placed.head) +
           (width == text.size() ? 0 : VarintSize(width)) +
           (placed.lent ? VarintSize(placed.distance) : text.size());
  }
  // Writes the cell of `text`, `width` columns wide, at `out` and returns the
  // end of what it wrote. REQUIRES: Size() bytes of room, told by a writer of
  // the same lent text that has sized the same cells before.
  char* Put(char* out, std::string_view text, std::size_t width) {
    const Placed placed = Place(text, width);
    out = PutVarint(out, placed.head);
    if (width != text.size()) {
      out = PutVarint(out, width);
    }
    if (placed.lent) {
      return PutVarint(out, placed.distance);
    }
    if (!text.empty()) {
      std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
  }

 private:
  struct Placed {
    std::size_t head;
    bool lent;
    std::size_t distance;  // when lent
  };

  // The head of the next cell and where its text lies; moves past it.
  Placed Place(std::string_view text, std::size_t width) {
    Placed placed{4 * text.size() + (width == text.size() ? 0 : 1), false, 0};
    // An empty text is never lent: it takes a byte either way.
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const auto lent = reinterpret_cast<std::uintptr_t>(lent_.data());
    if (text.empty() || start < lent || start - lent > lent_.size() ||
        text.size() > lent_.size() - (start - lent)) {
      return placed;
    }
    const auto at = static_cast<std::ptrdiff_t>(start - lent);
    placed.head += 2;
    placed.lent = true;
    placed.distance = ZigZag(at - previous_end_);
    previous_end_ = at + static_cast<std::ptrdiff_t>(text.size());
    return placed;
  }

  std::string_view lent_;
  std::ptrdiff_t previous_end_ = 0;
};

// Reads the cells of one row, in order.
class CellReader {
 public:
  // `in`: the row's first cell; `lent`: the start of the text it was written
  // with.
  CellReader(const char* in, const char* lent) : in_(in), lent_(lent) {}

  Cell Next() {
    const std::size_t head = GetVarint(in_);
    const std::size_t length = head >> 2;
    const std::size_t width = (head & 1) == 0 ? length : GetVarint(in_);
    if ((head & 2) == 0) {
      const std::string_view text(in_, length);
      in_ += length;
      return {text, width};
    }
    previous_end_ += UnZigZag(GetVarint(in_));
    const std::string_view text(lent_ + previous_end_, length);
    previous_end_ += static_cast<std::ptrdiff_t>(length);
    return {text, width};
  }

 private:
  const char* in_;
  const char* lent_;
  std::ptrdiff_t previous_end_ = 0;
};

}  // namespace kelvara::packed

#endif  // KELVARA_TABLE_PACKED_CELLS_H_
