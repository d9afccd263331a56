#include "unicode/page_advice.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kelvara {
namespace {

// Advises the whole pages of `page` bytes in the buffer, if any.
[[maybe_unused]] void AdviseWholePages(char* data, std::size_t size,
                                       std::size_t page, int advice) {
  const WholePages whole =
      WholePagesWithin(reinterpret_cast<std::uintptr_t>(data), size, page);
  if (whole.size != 0) {
    // Advice that fails leaves the pages as they were, which is all it
    // promises.
    (void)::madvise(data + whole.offset, whole.size, advice);
  }
}

}  // namespace

WholePages WholePagesWithin(std::uintptr_t address, std::size_t size,
                            std::size_t page) {
  const std::size_t misalign = static_cast<std::size_t>(address & (page - 1));
  const std::size_t head = misalign == 0 ? 0 : page - misalign;
  if (size < head) {
    return {0, 0};
  }
  return {head, (size - head) / page * page};
}

void AdviseHugePages(char* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  AdviseWholePages(data, size, std::size_t{2} << 20, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void ReleasePages(char* data, std::size_t size) {
#ifdef MADV_DONTNEED
  AdviseWholePages(data, size,
                   static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)),
                   MADV_DONTNEED);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace kelvara
