// FdStreamBuf: an output stream buffer over a POSIX file descriptor whose write
// failures are ignored, as every output of the program's is. Fully buffered,
// or, when `line_buffered` is set (standard output on a terminal), flushed as
// soon as a line feed is handed over, whether alone (put(), operator<< of a
// char) or inside a longer write, so a completed line is never held back. Not
// thread-safe; one owner.
#ifndef KELVARA_APP_FD_STREAM_H_
#define KELVARA_APP_FD_STREAM_H_

#include <cstddef>
#include <streambuf>
#include <vector>

namespace kelvara {

class FdStreamBuf : public std::streambuf {
 public:
  // REQUIRES: capacity >= 1.
  FdStreamBuf(int fd, bool line_buffered,
              std::size_t capacity = std::size_t{64} * 1024);
  ~FdStreamBuf() override;

  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes out the buffered bytes. A descriptor that is not ready (O_NONBLOCK)
  // is waited for. A failed write drops the rest: the reader may be gone (a
  // closed pipe), and output failures are not the program's to report.
  void Drain();
  // Marks the buffer empty and resets the put area: the whole buffer when fully
  // buffered, none when line buffered.
  void Emptied();
  // The number of bytes held, and a count of bytes just stored after them.
  std::size_t Buffered() const;
  void Advance(std::size_t n);

  int fd_;
  bool line_buffered_;
  bool failed_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;  // bytes held when line buffered (no put area then)
};

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that
// a socket or file the program opens later never lands on a standard stream and
// receives the report.
void EnsureStandardDescriptors();

}  // namespace kelvara

#endif  // KELVARA_APP_FD_STREAM_H_
