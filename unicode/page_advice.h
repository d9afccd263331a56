// Advice to the kernel about the whole pages of a large buffer (the reply's
// body and its text, the table's biggest blocks of rows). Advice only: where
// the system does not know it, nothing changes, and the buffer reads and
// writes as before. Stateless and thread-safe.
#ifndef KELVARA_UNICODE_PAGE_ADVICE_H_
#define KELVARA_UNICODE_PAGE_ADVICE_H_

#include <cstddef>
#include <cstdint>

namespace kelvara {

// The whole pages of `page` bytes that lie inside the `size` bytes from
// `address` on: they start `offset` bytes after `address` and take `size`
// bytes, a multiple of `page` (0 when no whole page fits). REQUIRES: page is
// a power of two.
struct WholePages {
  std::size_t offset;
  std::size_t size;
};
WholePages WholePagesWithin(std::uintptr_t address, std::size_t size,
                            std::size_t page);

// Asks that the buffer's whole 2 MiB stretches be backed by huge pages: a big
// buffer is then written through a few dozen page faults instead of one per
// 4 KiB.
void AdviseHugePages(char* data, std::size_t size);

// Gives the whole pages of the buffer back to the system: they read as zeros
// from then on. Only for a buffer that is about to be freed; the pages at its
// ends, which may hold the allocator's own records, are kept.
void ReleasePages(char* data, std::size_t size);

}  // namespace kelvara

#endif  // KELVARA_UNICODE_PAGE_ADVICE_H_
