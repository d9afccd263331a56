#include "unicode/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {
namespace {

// One word test beside the byte rule it stands for, written out here.
struct ByteTest {
  const char* name;
  std::function<std::uint64_t(std::uint64_t)> mark;
  std::function<bool(unsigned char)> passes;
};

std::vector<ByteTest> ByteTests() {
  std::vector<ByteTest> tests;
  for (const unsigned n : {0x01u, 0x20u, 0x7Fu, 0x80u}) {
    const auto byte = static_cast<unsigned char>(n);
    tests.push_back(
        {"below", [byte](std::uint64_t w) { return MarkBytesBelow(w, byte); },
         [n](unsigned char b) { return b < n; }});
    tests.push_back({"from",
                     [byte](std::uint64_t w) { return MarkBytesFrom(w, byte); },
                     [n](unsigned char b) { return b >= n; }});
  }
  for (const unsigned c : {0x00u, 0x01u, 0x22u, 0x7Fu, 0x80u, 0xC2u, 0xFFu}) {
    const auto byte = static_cast<unsigned char>(c);
    tests.push_back(
        {"equal", [byte](std::uint64_t w) { return MarkBytesEqual(w, byte); },
         [c](unsigned char b) { return b == c; }});
  }
  tests.push_back(
      {"outside 20..7E",
       [](std::uint64_t w) { return MarkBytesOutside(w, 0x20, 0x7E); },
       [](unsigned char b) { return b < 0x20 || b > 0x7E; }});
  tests.push_back({"outside 20..7F, quote, backslash",
                   [](std::uint64_t w) {
                     return MarkBytesOutside(w, 0x20, 0x7F, '"', '\\');
                   },
                   [](unsigned char b) {
                     return b < 0x20 || b > 0x7F || b == '"' || b == '\\';
                   }});
  tests.push_back(
      {"outside 30..39, 35",
       [](std::uint64_t w) { return MarkBytesOutside(w, 0x30, 0x39, '5'); },
       [](unsigned char b) { return b < 0x30 || b > 0x39 || b == '5'; }});
  tests.push_back(
      {"outside 01..7F, 7E",
       [](std::uint64_t w) { return MarkBytesOutside(w, 0x01, 0x7F, 0x7E); },
       [](unsigned char b) { return b < 0x01 || b > 0x7F || b == 0x7E; }});
  return tests;
}

// The place of the first byte of `bytes` that passes, or 8.
std::size_t FirstPassing(const unsigned char (&bytes)[8],
                         const std::function<bool(unsigned char)>& passes) {
  std::size_t i = 0;
  while (i < 8 && !passes(bytes[i])) {
    ++i;
  }
  return i;
}

// Whether the test's marks of `bytes` are high bits only, and their first one
// is the first byte that passes; fails the test once if not.
bool MarksFirstPassing(const ByteTest& test, const unsigned char (&bytes)[8]) {
  const std::uint64_t marks =
      test.mark(LoadWord(reinterpret_cast<const char*>(bytes)));
  const std::size_t want = FirstPassing(bytes, test.passes);
  const std::size_t got = marks == 0 ? 8 : FirstMarkedByte(marks);
  if (got == want && (marks & ~EveryByte(0x80)) == 0) {
    return true;
  }
  ADD_FAILURE() << test.name << std::hex << ": marks " << marks << " of "
                << LoadWord(reinterpret_cast<const char*>(bytes))
                << ", first passing byte at " << want;
  return false;
}

// A borrow or a carry runs from one byte into the next: every pair of byte
// values, at every place in the word, between bytes that do not pass.
TEST(ByteScan, MarksTheFirstPassingByteOfEveryPairAtEveryPlace) {
  for (const ByteTest& test : ByteTests()) {
    unsigned char filler = 0;
    while (test.passes(filler)) {
      ++filler;
    }
    for (std::size_t place = 0; place < 7; ++place) {
      for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
          unsigned char bytes[8];
          std::fill(std::begin(bytes), std::end(bytes), filler);
          bytes[place] = static_cast<unsigned char>(a);
          bytes[place + 1] = static_cast<unsigned char>(b);
          if (!MarksFirstPassing(test, bytes)) {
            return;
          }
        }
      }
    }
  }
}

TEST(ByteScan, MarksTheFirstPassingByteOfWordsOfAnyBytes) {
  std::mt19937_64 random(20261218);
  for (const ByteTest& test : ByteTests()) {
    for (int round = 0; round < 20000; ++round) {
      const std::uint64_t word = random();
      unsigned char bytes[8];
      for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
      }
      if (!MarksFirstPassing(test, bytes)) {
        return;
      }
    }
  }
}

TEST(ByteScan, LoadsTheFirstByteAsTheLowest) {
  EXPECT_EQ(LoadWord("\x01\x02\x03\x04\x05\x06\x07\x08"),
            std::uint64_t{0x0807060504030201});
}

// Texts are read a word at a time, with short texts and the last word made of
// overlapping bytes: one byte that passes (or two) must be found at every
// place of every length, and the bytes after the text never looked at.
TEST(FindMarkedByte, FindsTheFirstPassingByteAtEveryPlaceOfEveryLength) {
  const auto controls = [](std::uint64_t w) {
    return MarkBytesBelow(w, 0x20) | MarkBytesEqual(w, 0x7F);
  };
  for (std::size_t size = 0; size <= 40; ++size) {
    // Behind the text, bytes that pass: a read past its end would find them.
    std::string buffer(size, 'a');
    buffer.append(16, '\0');
    const std::string_view text(buffer.data(), size);
    EXPECT_EQ(FindMarkedByte(text, controls), size) << size;
    for (std::size_t place = 0; place < size; ++place) {
      for (const char b : {'\0', '\x1F', '\x7F'}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " place " << place
                                        << " byte " << int{b});
        buffer[place] = b;
        EXPECT_EQ(FindMarkedByte(text, controls), place);
        // A second one after it changes nothing.
        for (std::size_t later = place + 1; later < size; ++later) {
          buffer[later] = '\x01';
          EXPECT_EQ(FindMarkedByte(text, controls), place);
          buffer[later] = 'a';
        }
        buffer[place] = 'a';
      }
    }
  }
}

// Texts of every length up to past the two-word compare, at every offset in
// a buffer, equal and then differing in each byte in turn.
TEST(SameBytes, TellsEveryDifferenceAtEveryPlaceOfEveryLength) {
  const std::string base = "currencyCHName-publishTime+";
  for (std::size_t size = 0; size <= 20; ++size) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::string left(offset, '.');
      left += base.substr(0, size);
      const std::string right = base.substr(0, size);
      const std::string_view a = std::string_view(left).substr(offset);
      EXPECT_TRUE(SameBytes(a, right)) << size << " at " << offset;
      for (std::size_t i = 0; i < size; ++i) {
        std::string changed = right;
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_FALSE(SameBytes(a, changed))
            << size << " at " << offset << ", byte " << i;
      }
      EXPECT_FALSE(SameBytes(a, base.substr(0, size + 1))) << size;
    }
  }
}

}  // namespace
}  // namespace kelvara
