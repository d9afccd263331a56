/*
 * Checks the packed byte form of table cells: first the varints it is built from, then whole rows
 * of cells. For each row, one CellWriter computes the size, a second writes the bytes and a
 * CellReader reads them back. Writer and reader both carry a position in the lent text from cell
 * to cell, so cells must be sized, written and read in the same order, each pass starting from a
 * fresh object. Sizes are spelled out as sums, so that a change of format shows up even if it
 * still reads back.
 */
#include "table/packed_cells.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::packed {
namespace {

TEST(Varint, RoundTripsAtEveryByteCountBoundary) {
  // Seven bits a byte: 2^(7n) - 1 takes n bytes, 2^(7n) one more.
  constexpr unsigned kBits = sizeof(std::size_t) * CHAR_BIT;
  // Zero has no significant bits but still takes one byte.
  std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 1}};
  // The bound keeps the shift below the width of size_t, where it would be undefined. With 64
  // bits, n ends at 9, and 2^63 is the first value to take 10 bytes.
  for (unsigned n = 1; 7 * n < kBits; ++n) {
    const std::size_t power = std::size_t{1} << (7 * n);
    cases.emplace_back(power - 1, n);
    cases.emplace_back(power, n + 1);
  }
  // Rounds up to whole groups of seven bits: (64 + 6) / 7 = 10 for 64 bits, which fits the buffer
  // of 16.
  cases.emplace_back(SIZE_MAX, (kBits + 6) / 7);
  for (const auto& [value, bytes] : cases) {
    SCOPED_TRACE(testing::Message() << "value " << value);
    char buffer[16] = {};
    EXPECT_EQ(VarintSize(value), bytes);
    ASSERT_EQ(PutVarint(buffer, value), buffer + bytes);
    const char* in = buffer;
    EXPECT_EQ(GetVarint(in), value);
    EXPECT_EQ(in, buffer + bytes);
  }
}

// One cell as given to a CellWriter, and how it must come back.
struct CellSpec {
  std::string_view text;
  // Display width, not bytes. It is stored only where it differs from the text's length.
  std::size_t width;
  // The parts that joined make up the text; empty when the cell is offered whole only.
  std::vector<std::string_view> pieces;
  bool read_from_lent;  // the text read back views the lent text
};

struct RowCase {
  const char* name;
  std::vector<CellSpec> cells;
  std::size_t bytes;  // what the cells take together, worked out by hand
};

// Every cell shape at the boundaries of each varint in it: the head (its
// length times eight), a stored width, a lent cell's distance (zigzag-coded,
// so 63 forward or 64 back fit one byte), a piece's head (its length times
// two) and the number of pieces. Each row is written by one CellWriter after
// another has sized it, then read back by a CellReader, and a last plain cell
// shows that the reader ends where the writer did.
TEST(CellEncoding, RoundTripsEveryCellShapeAtVarintBoundaries) {
  // 300 KiB, so that a lent text can reach the 262144 bytes at which a head grows to four. The
  // running alphabet makes a wrong distance read different letters, unless it is off by a multiple
  // of 26.
  std::string lent_bytes(std::size_t{300} << 10, '\0');
  for (std::size_t i = 0; i < lent_bytes.size(); ++i) {
    lent_bytes[i] = static_cast<char>('a' + i % 26);
  }
  const std::string_view beyond = lent_bytes;
  // The lent text stops short of the buffer, so that a text can straddle its
  // end.
  const std::string_view lent = beyond.substr(0, beyond.size() - 16);
  // Cuts from the full buffer and not from the lent part, so it can also return texts that cross
  // or lie past the lent end.
  const auto at = [&](std::size_t start, std::size_t length) {
    return beyond.substr(start, length);
  };
  // Own storage with equal bytes: the text lies outside the lent one, so it can't be stored as a
  // lent cell.
  const auto copy = [](std::string_view text) { return std::string(text); };
  const auto plain = [](std::string_view text) {
    return CellSpec{text, text.size(), {}, false};
  };
  const auto lent_cell = [](std::string_view text) {
    return CellSpec{text, text.size(), {}, true};
  };
  // Lengths on both sides of each head boundary: 15 * 8 = 120 fits seven bits and 16 * 8 = 128
  // does not; 2047 and 2048 straddle 2^14, 262143 and 262144 straddle 2^21.
  const std::string p15(15, 'p');
  const std::string p16(16, 'p');
  const std::string p2047(2047, 'p');
  const std::string p2048(2048, 'p');
  const std::string p262143(262143, 'p');
  const std::string p262144(262144, 'p');
  // The "!" adds a piece that is not lent, next to one of 63 or 64 bytes. Those give piece heads
  // of 126 and 128, on either side of the one-byte limit.
  const std::string joined_63 = copy(at(0, 63)) + "!";
  const std::string joined_64 = copy(at(0, 64)) + "!";
  const std::string joined_127 = copy(at(0, 12700));
  const std::string joined_128 = copy(at(0, 12800));
  std::vector<std::string_view> pieces_127;
  std::vector<std::string_view> pieces_128;
  for (std::size_t i = 0; i < 128; ++i) {
    (i < 127 ? pieces_127 : pieces_128).push_back(at(100 * i, 100));
  }
  // The loop put only the last piece here; the 127 before it now go in front, in order. Each piece
  // starts where the previous one ended, so its distance is 0 and takes one byte.
  pieces_128.insert(pieces_128.begin(), pieces_127.begin(), pieces_127.end());
  // 19 bytes, so stored whole it would take 2 + 19 = 21. In pieces it takes 9: a head of 2, a
  // count of 1 and 2 for each of the three pieces.
  const std::string date_time = copy(at(0, 10)) + " " + copy(at(20, 8));
  const std::string yuan = "\xe7\xbe\x8e\xe5\x85\x83";  // 美元
  const std::string lent_yuan_text = copy(at(0, 6)) + "!";

  // A lent cell's distance runs from the end of the last lent text to its own start. After at(62,
  // 4), which ends at 66, a start at 2 is 64 back and codes as 127, one byte; a start at 1 is 65
  // back and codes as 129, two bytes. Pieces are used only when they take fewer bytes than the
  // whole: "ab" takes 3 whole, but 1 + 1 + 2 + 2 = 6 in pieces.
  const RowCase cases[] = {
      {"plain, empty", {plain("")}, 1},
      {"plain, 15 bytes: a head of one byte", {plain(p15)}, 1 + 15},
      {"plain, 16 bytes: a head of two", {plain(p16)}, 2 + 16},
      {"plain, 2047 bytes", {plain(p2047)}, 2 + 2047},
      {"plain, 2048 bytes: a head of three", {plain(p2048)}, 3 + 2048},
      {"plain, 262143 bytes", {plain(p262143)}, 3 + 262143},
      {"plain, 262144 bytes: a head of four", {plain(p262144)}, 4 + 262144},
      {"width stored, 127", {{"abc", 127, {}, false}}, 1 + 1 + 3},
      {"width stored, 128", {{"abc", 128, {}, false}}, 1 + 2 + 3},
      {"width stored, 16383", {{"abc", 16383, {}, false}}, 1 + 2 + 3},
      {"width stored, 16384", {{"abc", 16384, {}, false}}, 1 + 3 + 3},
      {"width stored, 0 of one byte", {{"\x1b", 0, {}, false}}, 1 + 1 + 1},
      {"width stored, yuan", {{yuan, 4, {}, false}}, 1 + 1 + 6},
      {"lent, 15 bytes at 0", {lent_cell(at(0, 15))}, 1 + 1},
      {"lent, 16 bytes at 0", {lent_cell(at(0, 16))}, 2 + 1},
      {"lent, 2048 bytes", {lent_cell(at(0, 2048))}, 3 + 1},
      {"lent, 262144 bytes", {lent_cell(at(0, 262144))}, 4 + 1},
      {"lent at 63", {lent_cell(at(63, 3))}, 1 + 1},
      {"lent at 64: a distance of two bytes", {lent_cell(at(64, 3))}, 1 + 2},
      {"lent at 8191", {lent_cell(at(8191, 3))}, 1 + 2},
      {"lent at 8192: a distance of three bytes",
       {lent_cell(at(8192, 3))},
       1 + 3},
      {"lent, each where the one before ended",
       {lent_cell(at(0, 4)), lent_cell(at(4, 4)), lent_cell(at(8, 4))},
       std::size_t{3} * (1 + 1)},
      {"lent, 64 back", {lent_cell(at(62, 4)), lent_cell(at(2, 4))}, 2 + 2},
      {"lent, 65 back", {lent_cell(at(62, 4)), lent_cell(at(1, 4))}, 2 + 3},
      {"lent, the same text twice",
       {lent_cell(at(62, 4)), lent_cell(at(62, 4))},
       2 + 2},
      {"lent, with its width stored",
       {{at(0, 3), 6, {}, true}, {at(5, 2), 0, {}, true}},
       3 + 3},
      {"lent, ending where the lent text ends",
       {lent_cell(at(lent.size() - 5, 5))},
       1 + 3},
      {"straddling the lent text's end: copied",
       {plain(at(lent.size() - 5, 6))},
       1 + 6},
      {"starting where the lent text ends: copied",
       {plain(at(lent.size(), 4))},
       1 + 4},
      {"an empty text inside the lent one: never lent",
       {plain(at(10, 0)), lent_cell(at(0, 2))},
       1 + 2},
      {"in pieces, fewer bytes than whole",
       {{date_time, date_time.size(), {at(0, 10), " ", at(20, 8)}, false}},
       2 + 1 + (1 + 1) + (1 + 1) + (1 + 1)},
      {"in pieces, with its width stored",
       {{lent_yuan_text, 5, {at(0, 6), "!"}, false}},
       1 + 1 + 1 + (1 + 1) + (1 + 1)},
      {"in pieces, more bytes than whole: whole",
       {{"ab", 2, {"a", "b"}, false}},
       1 + 2},
      {"in pieces, the text lent whole: whole",
       {{at(0, 10), 10, {at(0, 5), at(5, 5)}, true}},
       1 + 1},
      {"in pieces, a piece of 63 bytes",
       {{joined_63, joined_63.size(), {at(0, 63), "!"}, false}},
       2 + 1 + (1 + 1) + (1 + 1)},
      {"in pieces, a piece of 64 bytes: a piece head of two",
       {{joined_64, joined_64.size(), {at(0, 64), "!"}, false}},
       2 + 1 + (2 + 1) + (1 + 1)},
      {"in pieces, 127 of them",
       {{joined_127, joined_127.size(), pieces_127, false}},
       3 + 1 + std::size_t{127} * (2 + 1)},
      {"in pieces, 128 of them: a count of two bytes",
       {{joined_128, joined_128.size(), pieces_128, false}},
       3 + 2 + std::size_t{128} * (2 + 1)},
      {"lent after pieces: the distance from the last lent piece",
       {{date_time, date_time.size(), {at(0, 10), " ", at(20, 8)}, false},
        lent_cell(at(28 + 63, 2))},
       9 + (1 + 1)},
      {"lent after pieces stored whole: the distance from before them",
       {lent_cell(at(0, 2)),
        {"ab", 2, {"a", "b"}, false},
        lent_cell(at(2 + 64, 2))},
       2 + 3 + (1 + 2)},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizing moves the position in the lent text just as writing does. The writer below must
    // therefore be a new one, or its first distance would start from the row's last lent text.
    CellWriter sizer(lent);
    std::size_t sized = 0;
    for (const CellSpec& cell : c.cells) {
      sized += sizer.Size(cell.text, cell.width, cell.pieces);
    }
    EXPECT_EQ(sized, c.bytes);
    // Two bytes more for the closing "!": a head of one byte and the character.
    std::vector<char> row(c.bytes + 2);
    CellWriter writer(lent);
    char* out = row.data();
    for (const CellSpec& cell : c.cells) {
      out = writer.Put(out, cell.text, cell.width, cell.pieces);
    }
    ASSERT_EQ(out, row.data() + c.bytes);
    out = writer.Put(out, "!", 1);
    ASSERT_EQ(out, row.data() + row.size());

    CellReader reader(row.data(), lent.data());
    std::string joined;
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      // Each call gets the same string to join pieces in, so a cell is checked before the next one
      // is read.
      const Cell read = reader.Next(joined);
      EXPECT_EQ(read.text, c.cells[i].text) << "cell " << i;
      EXPECT_EQ(read.width, c.cells[i].width) << "cell " << i;
      // Equal text alone can't tell a view of the lent bytes from a copy, so the addresses are
      // compared too.
      EXPECT_EQ(read.text.data() == c.cells[i].text.data(),
                c.cells[i].read_from_lent)
          << "cell " << i;
    }
    const Cell last = reader.Next(joined);
    EXPECT_EQ(last.text, "!");
    EXPECT_EQ(last.width, 1u);
  }
}

}  // namespace
}  // namespace kelvara::packed
