// Tests on eight bytes at once, packed in a 64-bit word, for scans that pass
// over bytes of no interest eight at a time. A test marks each byte it finds
// by that byte's high bit in its result (0x80 in the byte's place). The first
// mark, in the order the bytes lie in memory, is exact: no byte before it is
// marked, and it marks a byte that passes the test. Bytes after it may be
// marked falsely. So a result is zero exactly when no byte passes, and
// FirstMarkedByte tells where the first one lies. Tests combine with `|`.
// Stateless and thread-safe.
#ifndef KELVARA_UNICODE_BYTE_SCAN_H_
#define KELVARA_UNICODE_BYTE_SCAN_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvara {

// A word with `byte` in each of its eight bytes.
constexpr std::uint64_t EveryByte(unsigned char byte) {
  return std::uint64_t{0x0101010101010101} * byte;
}

// The eight bytes from `p` on, p[0] as the lowest byte of the word whatever
// the machine's byte order.
inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) {
      swapped = swapped << 8 | ((word >> (8 * i)) & 0xFF);
    }
    word = swapped;
  }
  return word;
}

// The four bytes from `p` on, as LoadWord reads eight.
inline std::uint64_t LoadHalfWord(const char* p) {
  std::uint32_t half;
  std::memcpy(&half, p, sizeof half);
  if constexpr (std::endian::native != std::endian::little) {
    half = (half >> 24) | ((half >> 8) & 0xFF00) | ((half << 8) & 0xFF0000) |
           (half << 24);
  }
  return half;
}

// Marks the bytes of `word` below `n`. REQUIRES: n <= 0x80.
constexpr std::uint64_t MarkBytesBelow(std::uint64_t word, unsigned char n) {
  // A byte below n borrows and sets its high bit; a byte from 0x80 up, which
  // may do so too, is masked out by ~word. A borrow marks at most the byte
  // after one that is marked.
  return (word - EveryByte(n)) & ~word & EveryByte(0x80);
}

// Marks the bytes of `word` from `n` up. REQUIRES: 1 <= n <= 0x80.
constexpr std::uint64_t MarkBytesFrom(std::uint64_t word, unsigned char n) {
  // A byte below 0x80 reaches 0x80 exactly when it is n or more, and never
  // carries; a byte from 0x80 up is marked by its own high bit, and its carry
  // reaches only the byte after it.
  return ((word + EveryByte(static_cast<unsigned char>(0x80 - n))) | word) &
         EveryByte(0x80);
}

// Marks the bytes of `word` equal to `byte`.
constexpr std::uint64_t MarkBytesEqual(std::uint64_t word, unsigned char byte) {
  // An equal byte is a zero byte of `diff`; see MarkBytesBelow.
  const std::uint64_t diff = word ^ EveryByte(byte);
  return (diff - EveryByte(1)) & ~diff & EveryByte(0x80);
}

// Marks the bytes of `word` outside [low, high], every byte from 0x80 up among
// them, and those equal to one of `equal`: the first mark of joining
// MarkBytesBelow, MarkBytesFrom and MarkBytesEqual with `|`, in fewer steps.
// REQUIRES: low <= 0x80, high <= 0x7F, each of `equal` below 0x80.
template <typename... Equal>
constexpr std::uint64_t MarkBytesOutside(std::uint64_t word, unsigned char low,
                                         unsigned char high, Equal... equal) {
  // As in the tests above, without their masks: each step here marks, besides
  // the bytes it looks for, only bytes from 0x80 up, which `word` marks
  // itself, and bytes after a true mark, whose borrow or carry reaches them.
  std::uint64_t found =
      (word - EveryByte(low)) |
      (word + EveryByte(static_cast<unsigned char>(0x7F - high))) | word;
  ((found |=
    (word ^ EveryByte(static_cast<unsigned char>(equal))) - EveryByte(1)),
   ...);
  return found & EveryByte(0x80);
}

// The place in its word (0 to 7, in memory order) of the first byte that
// `marks` marks. REQUIRES: marks != 0.
constexpr std::size_t FirstMarkedByte(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The offset of the first byte of `text` that `mark` marks, or text.size()
// when it marks none. `mark` takes a word and returns its marks, a test of
// this file or several joined with `|`; it must test each byte on its own,
// whatever bytes stand beside it. Every byte is looked at no more than twice.
template <typename Mark>
std::size_t FindMarkedByte(std::string_view text, Mark mark) {
  // A byte that stands twice in a word changes no answer, since the first of
  // its places is the one found: a text of four to seven bytes is one word,
  // its first four bytes and its last four, and a text of eight or more ends
  // with a word that overlaps the one before it.
  const char* const p = text.data();
  const std::size_t size = text.size();
  if (size < 4) {
    if (size == 0) {
      return 0;
    }
    // The first, the middle and the last byte, over and over: all of a text
    // of one to three bytes, in order, so a first mark lies in the lowest
    // three bytes.
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    const std::uint64_t three =
        byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
    const std::uint64_t marks = mark(three | three << 24 | three << 48);
    return marks == 0 ? size : std::min(FirstMarkedByte(marks), size - 1);
  }
  if (size < 8) {
    const std::uint64_t marks =
        mark(LoadHalfWord(p) | LoadHalfWord(p + size - 4) << 32);
    if (marks == 0) {
      return size;
    }
    const std::size_t at = FirstMarkedByte(marks);
    return at < 4 ? at : size - 4 + (at - 4);
  }
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t marks = mark(LoadWord(p + i));
    if (marks != 0) {
      return i + FirstMarkedByte(marks);
    }
  }
  if (i < size) {
    const std::uint64_t marks = mark(LoadWord(p + size - 8));
    if (marks != 0) {
      return size - 8 + FirstMarkedByte(marks);
    }
  }
  return size;
}

namespace internal {

// True when the first and the last `sizeof(Word)` bytes of `a` and `b`, which
// are that long at least and as long as each other, differ.
template <typename Word>
bool EndsDiffer(std::string_view a, std::string_view b) {
  const std::size_t last = a.size() - sizeof(Word);
  Word a_first, b_first, a_last, b_last;
  std::memcpy(&a_first, a.data(), sizeof(Word));
  std::memcpy(&b_first, b.data(), sizeof(Word));
  std::memcpy(&a_last, a.data() + last, sizeof(Word));
  std::memcpy(&b_last, b.data() + last, sizeof(Word));
  return ((a_first ^ b_first) | (a_last ^ b_last)) != 0;
}

}  // namespace internal

// True when `a` and `b` hold the same bytes. A text of four to sixteen bytes
// is compared as its first and its last four or eight bytes, which overlap or
// meet: keys and such short texts are compared in a few steps, where a call
// of memcmp would cost more than the comparison (bench/key_match_bench.cc
// times the decoder's lookup both ways).
inline bool SameBytes(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) {
    return false;
  }
  if (size >= 8 && size <= 16) {
    return !internal::EndsDiffer<std::uint64_t>(a, b);
  }
  if (size >= 4 && size < 8) {
    return !internal::EndsDiffer<std::uint32_t>(a, b);
  }
  return a == b;
}

}  // namespace kelvara

#endif  // KELVARA_UNICODE_BYTE_SCAN_H_
