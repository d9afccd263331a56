// The packed cell encoding of stored rows: each number a LEB128 varint (seven
// bits a byte, low bits first, the high bit set on every byte but the last),
// each cell its byte length and then its bytes. Lengths are std::size_t
// because a text held in memory can never be longer than size_t counts, on
// 32-bit targets as on 64-bit ones. Stateless and thread-safe.
#ifndef KELVARA_TABLE_PACKED_CELLS_H_
#define KELVARA_TABLE_PACKED_CELLS_H_

#include <cstddef>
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

// The bytes a cell of `text` takes packed.
inline std::size_t CellSize(std::string_view text) {
  return VarintSize(text.size()) + text.size();
}

// Reads the cell at `in` and moves `in` past it. REQUIRES: `in` points at a
// packed cell.
inline std::string_view GetCell(const char*& in) {
  const std::size_t length = GetVarint(in);
  const std::string_view cell(in, length);
  in += length;
  return cell;
}

}  // namespace kelvara::packed

#endif  // KELVARA_TABLE_PACKED_CELLS_H_
