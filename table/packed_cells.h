// The packed cell encoding of stored rows: each number a LEB128 varint (seven
// bits a byte, low bits first, the high bit set on every byte but the last),
// each cell its byte length and then its bytes, or where they lie in a text
// the table was lent. Lengths are std::size_t because a text held in memory
// can never be longer than size_t counts, on 32-bit targets as on 64-bit ones
// (nor, under the table's budget, than an eighth of it, which a cell's head
// needs). The functions are stateless and thread-safe; a CellWriter or
// CellReader belongs to one caller.
#ifndef KELVARA_TABLE_PACKED_CELLS_H_
#define KELVARA_TABLE_PACKED_CELLS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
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

// A cell is its head: its byte length times eight, plus four when it is
// joined from pieces (below), plus two when its bytes lie in the lent text
// (RowStore::Lend) rather than after it, plus one when its width is not its
// length; then that width, when it is not; then its bytes, or, for a lent
// cell, the distance, zigzag-coded, from the end of the row's previous lent
// piece (the lent text's start for the first) to where they start. A joined
// cell has, after its width, the number of its pieces and then each piece:
// its byte length times two, plus one when it is lent, then its bytes or its
// distance. The report's cells lie in the reply in order, a few bytes apart,
// and most are ASCII, as wide as they are long: such a cell takes its head and
// its distance, two bytes below 16 bytes of text and three from 16 to 2047,
// and its seventh, two of them joined by a space (19 bytes), nine.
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

  // The bytes the cell of `text`, `width` columns wide, takes next. `pieces`
  // may be empty, or the pieces whose join `text` is: the cell is then stored
  // as them when that takes fewer bytes.
  std::size_t Size(std::string_view text, std::size_t width,
                   std::span<const std::string_view> pieces = {}) {
    if (pieces.empty()) {
      const Placed placed = Place(text, previous_end_);
      return WholeSize(text, width, placed);
    }
    const Layout layout = Lay(text, width, pieces);
    previous_end_ = layout.end;
    return layout.size;
  }
  // Writes the cell at `out` and returns the end of what it wrote: the bytes
  // Size() tells for it at the same place in the row. REQUIRES: that much room.
  // Each call moves the writer past its cell, so a row is sized with one
  // writer and written with another.
  char* Put(char* out, std::string_view text, std::size_t width,
            std::span<const std::string_view> pieces = {}) {
    const bool joined = !pieces.empty() && Lay(text, width, pieces).as_pieces;
    const Placed placed = joined ? Placed{} : Place(text, previous_end_);
    out = PutVarint(out, 8 * text.size() + (joined ? 4 : 0) +
                             (placed.lent ? 2 : 0) +
                             (width == text.size() ? 0 : 1));
    if (width != text.size()) {
      out = PutVarint(out, width);
    }
    if (!joined) {
      return PutText(out, text, placed);
    }
    out = PutVarint(out, pieces.size());
    for (const std::string_view piece : pieces) {
      const Placed piece_placed = Place(piece, previous_end_);
      out = PutVarint(out, 2 * piece.size() + (piece_placed.lent ? 1 : 0));
      out = PutText(out, piece, piece_placed);
    }
    return out;
  }

 private:
  struct Placed {
    bool lent = false;
    std::size_t distance = 0;  // when lent
  };
  // How a cell is stored: its bytes, whether as its pieces, and the end of
  // the last lent piece after it.
  struct Layout {
    std::size_t size;
    bool as_pieces;
    std::ptrdiff_t end;
  };

  // Where `text` lies, when in the lent text, after a lent piece that ended
  // at `end`, which moves past it.
  Placed Place(std::string_view text, std::ptrdiff_t& end) const {
    // An empty text is never lent: it takes a byte either way.
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const auto lent = reinterpret_cast<std::uintptr_t>(lent_.data());
    if (text.empty() || start < lent || start - lent > lent_.size() ||
        text.size() > lent_.size() - (start - lent)) {
      return {};
    }
    const auto at = static_cast<std::ptrdiff_t>(start - lent);
    const Placed placed{true, ZigZag(at - end)};
    end = at + static_cast<std::ptrdiff_t>(text.size());
    return placed;
  }

  // The bytes of a cell stored whole, placed so.
  static std::size_t WholeSize(std::string_view text, std::size_t width,
                               const Placed& placed) {
    return VarintSize(8 * text.size()) +
           (width == text.size() ? 0 : VarintSize(width)) +
           (placed.lent ? VarintSize(placed.distance) : text.size());
  }

  // How the cell of `text`, joined from `pieces`, is stored: whole or as its
  // pieces, whichever takes fewer bytes. The low bits of a head never change
  // its size.
  Layout Lay(std::string_view text, std::size_t width,
             std::span<const std::string_view> pieces) const {
    std::ptrdiff_t whole_end = previous_end_;
    const Layout whole{WholeSize(text, width, Place(text, whole_end)), false,
                       whole_end};
    Layout joined{VarintSize(8 * text.size()) +
                      (width == text.size() ? 0 : VarintSize(width)) +
                      VarintSize(pieces.size()),
                  true, previous_end_};
    // Each piece takes a byte at least, its head: a cell whole in no more
    // bytes than that, a short join, is not placed piece by piece.
    if (whole.size <= joined.size + pieces.size()) {
      return whole;
    }
    for (const std::string_view piece : pieces) {
      const Placed placed = Place(piece, joined.end);
      joined.size += VarintSize(2 * piece.size()) +
                     (placed.lent ? VarintSize(placed.distance) : piece.size());
    }
    return joined.size < whole.size ? joined : whole;
  }

  static char* PutText(char* out, std::string_view text, const Placed& placed) {
    if (placed.lent) {
      return PutVarint(out, placed.distance);
    }
    if (!text.empty()) {
      std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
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

  // The next cell. A joined cell's text is its pieces joined into `joined`,
  // which it then views.
  Cell Next(std::string& joined) {
    const std::size_t head = GetVarint(in_);
    const std::size_t length = head >> 3;
    const std::size_t width = (head & 1) == 0 ? length : GetVarint(in_);
    if ((head & 4) == 0) {
      return {Text(length, (head & 2) != 0), width};
    }
    joined.clear();
    for (std::size_t pieces = GetVarint(in_); pieces > 0; --pieces) {
      const std::size_t piece = GetVarint(in_);
      joined.append(Text(piece >> 1, (piece & 1) != 0));
    }
    return {joined, width};
  }

 private:
  std::string_view Text(std::size_t length, bool lent) {
    if (!lent) {
      const std::string_view text(in_, length);
      in_ += length;
      return text;
    }
    previous_end_ += UnZigZag(GetVarint(in_));
    const std::string_view text(lent_ + previous_end_, length);
    previous_end_ += static_cast<std::ptrdiff_t>(length);
    return text;
  }

  const char* in_;
  const char* lent_;
  std::ptrdiff_t previous_end_ = 0;
};

}  // namespace kelvara::packed

#endif  // KELVARA_TABLE_PACKED_CELLS_H_
