#include "unicode/page_advice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvara {
namespace {

// A buffer may start anywhere in a page and end anywhere: at every offset and
// length, the pages found must be exactly those that lie whole inside it,
// counted here one address at a time.
TEST(WholePagesWithin, FindsExactlyTheWholePagesAtEveryOffsetAndLength) {
  for (const std::size_t page : {1u, 8u, 64u}) {
    for (std::uintptr_t address = 3 * page; address < 5 * page; ++address) {
      for (std::size_t size = 0; size <= 4 * page; ++size) {
        std::size_t first = 0;
        while (first < size && (address + first) % page != 0) {
          ++first;
        }
        std::size_t whole = 0;
        while (first + whole + page <= size) {
          whole += page;
        }
        const WholePages got = WholePagesWithin(address, size, page);
        SCOPED_TRACE(testing::Message() << "page " << page << " address "
                                        << address << " size " << size);
        ASSERT_EQ(got.size, whole);
        if (whole != 0) {
          ASSERT_EQ(got.offset, first);
        }
      }
    }
  }
}

// Released pages may read as zeros; every byte outside them, the allocator's
// records among them, keeps its value.
TEST(ReleasePages, KeepsEveryByteOutsideTheWholePages) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::string buffer(5 * page, 'x');
  char* const start = buffer.data() + 100;
  const std::size_t size = 3 * page;
  ReleasePages(start, size);
  AdviseHugePages(start, size);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data() + i);
    const std::uintptr_t page_start = address / page * page;
    const bool in_whole_page =
        page_start >= reinterpret_cast<std::uintptr_t>(start) &&
        page_start + page <= reinterpret_cast<std::uintptr_t>(start + size);
    if (!in_whole_page) {
      ASSERT_EQ(buffer[i], 'x') << i;
    }
  }
}

}  // namespace
}  // namespace kelvara
