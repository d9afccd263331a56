// The packed cell encoding of stored rows: each number a LEB128 varint (seven
// bits a byte, low bits first, the high bit set on every byte but the last),
// each cell its byte length and then its bytes, or where they lie in a text
// the table was lent. Lengths are std::size_t because a text held in memory
// can never be longer than size_t counts, on 32-bit targets as on 64-bit ones
// (nor, under the table's budget, than half of it, which the doubled length of
// a cell needs). The functions are stateless and thread-safe; a CellWriter or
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

// A cell is its byte length, doubled, plus one when its bytes lie in the lent
// text (RowStore::Lend) rather than after it; a lent cell's bytes are then
// found by the distance, zigzag-coded, from the end of the row's previous lent
// cell (the lent text's start for the first) to their start. The report's
// cells lie in the reply in order, a few bytes apart: a lent cell takes two
// bytes whatever its length.
inline std::size_t ZigZag(std::ptrdiff_t value) {
  return value < 0 ? 2 * static_cast<std::size_t>(-(value + 1)) + 1
                   : 2 * static_cast<std::size_t>(value);
}
inline std::ptrdiff_t UnZigZag(std::size_t value) {
  return (value & 1) != 0 ? -static_cast<std::ptrdiff_t>(value >> 1) - 1
                          : static_cast<std::ptrdiff_t>(value >> 1);
}

// Writes and sizes the cells of one row, in order.
class CellWriter {
 public:
  // `lent`: the lent text, or empty.
  explicit CellWriter(std::string_view lent) : lent_(lent) {}

  // The bytes the cell of `text` takes next.
  std::size_t Size(std::string_view text) {
    const std::ptrdiff_t at = LentAt(text);
    if (at < 0) {
      return VarintSize(2 * text.size()) + text.size();
    }
    const std::size_t distance = ZigZag(at - previous_end_);
    previous_end_ = at + static_cast<std::ptrdiff_t>(text.size());
    return VarintSize(2 * text.size() + 1) + VarintSize(distance);
  }
  // Writes the cell of `text` at `out` and returns the end of what it wrote.
  // REQUIRES: Size(text) bytes of room, told by a writer of the same lent
  // text that has sized the same cells before.
  char* Put(char* out, std::string_view text) {
    const std::ptrdiff_t at = LentAt(text);
    if (at < 0) {
      out = PutVarint(out, 2 * text.size());
      if (!text.empty()) {
        std::memcpy(out, text.data(), text.size());
      }
      return out + text.size();
    }
    out = PutVarint(out, 2 * text.size() + 1);
    out = PutVarint(out, ZigZag(at - previous_end_));
    previous_end_ = at + static_cast<std::ptrdiff_t>(text.size());
    return out;
  }

 private:
  // Where `text` starts in the lent text, or -1 when it does not lie there
  // whole (an empty text never does: it takes a byte either way).
  std::ptrdiff_t LentAt(std::string_view text) const {
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const auto lent = reinterpret_cast<std::uintptr_t>(lent_.data());
    if (text.empty() || start < lent || start - lent > lent_.size() ||
        text.size() > lent_.size() - (start - lent)) {
      return -1;
    }
    return static_cast<std::ptrdiff_t>(start - lent);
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

  // The next cell's text.
  std::string_view Next() {
    const std::size_t head = GetVarint(in_);
    const std::size_t length = head >> 1;
    if ((head & 1) == 0) {
      const std::string_view cell(in_, length);
      in_ += length;
      return cell;
    }
    previous_end_ += UnZigZag(GetVarint(in_));
    const std::string_view cell(lent_ + previous_end_, length);
    previous_end_ += static_cast<std::ptrdiff_t>(length);
    return cell;
  }

 private:
  const char* in_;
  const char* lent_;
  std::ptrdiff_t previous_end_ = 0;
};

}  // namespace kelvara::packed

#endif  // KELVARA_TABLE_PACKED_CELLS_H_
