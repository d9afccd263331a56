// FdStreamBuf: an output stream buffer over a POSIX file descriptor whose write
// failures are ignored, as every output of the program's is. Fully buffered,
// or, when `line_buffered` is set (standard output on a terminal), flushed as
// soon as a line feed is handed over, whether alone (put(), operator<< of a
// char) or inside a longer write, so a completed line is never held back. Not
// thread-safe; one owner.
//
// StandardStreams: the program's standard output and standard error, both
// written through FdStreamBuf, so that each waits for a slow reader of a
// non-blocking descriptor alike. Not thread-safe; one owner.
#ifndef KELVARA_APP_FD_STREAM_H_
#define KELVARA_APP_FD_STREAM_H_

#include <poll.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>

namespace kelvara {

// Whether the output of a group of streams has ended, shared by their
// buffers. A wait for a descriptor that fails would fail the same way on every
// later try, on any of the process's descriptors, so the whole group stops
// writing rather than spin.
struct OutputEnd {
  bool ended = false;
};

inline constexpr std::size_t kStreamCapacity = std::size_t{64} * 1024;

// The poll(2) that a buffer waits with: ::poll, or a test's own.
using PollFunction = int (*)(pollfd* fds, nfds_t count, int timeout);

class FdStreamBuf : public std::streambuf {
 public:
  // `group`, if given, is the end this buffer shares with its siblings; it
  // must outlive the buffer. REQUIRES: capacity >= 1.
  FdStreamBuf(int fd, bool line_buffered, OutputEnd* group = nullptr,
              std::size_t capacity = kStreamCapacity,
              PollFunction poll = ::poll);
  ~FdStreamBuf() override;

  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes out the buffered bytes. A descriptor that is not ready (O_NONBLOCK)
  // is polled and written again. A failed write (EPIPE: the reader is gone)
  // ends this buffer's output quietly: output failures are not the program's
  // to report. A failed wait ends the output of the whole group.
  void Drain();
  // Whether nothing more is written, by this buffer or by its group.
  bool Ended() const;
  // Marks the buffer empty and resets the put area: the whole buffer when fully
  // buffered, none when line buffered.
  void Emptied();
  // The number of bytes held, and a count of bytes just stored after them.
  std::size_t Buffered() const;
  void Advance(std::size_t n);

  int fd_;
  bool line_buffered_;
  bool failed_ = false;  // this buffer's own end
  OutputEnd* group_;     // the group's end; null for a buffer of its own
  PollFunction poll_;
  // Left unwritten until bytes are stored: a page of it that no output
  // reaches is never touched.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;  // bytes held when line buffered (no put area then)
};

class StandardStreams {
 public:
  // Standard output is line buffered when it is a terminal, else fully
  // buffered, and is written out when the object goes away. Standard error
  // writes each output operation at once (std::ios::unitbuf), as the
  // conventional standard error does, so a log line is out before the run
  // ends.
  StandardStreams(int out_fd, int err_fd, PollFunction poll = ::poll);

  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

 private:
  OutputEnd end_;  // declared first: the buffers use it as they go away
  FdStreamBuf out_buf_;
  FdStreamBuf err_buf_;
  std::ostream out_;
  std::ostream err_;
};

// Makes every way a write can fail a failed write that the stream ends on
// quietly, instead of a signal that kills the process: SIGPIPE (the reader
// has gone, EPIPE) and SIGXFSZ (a regular file has reached the file-size
// limit, EFBIG) are ignored. A full file system (ENOSPC) and any other error
// raise no signal. Call once at start-up.
void IgnoreOutputSignals();

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that
// a socket or file the program opens later never lands on a standard stream and
// receives the report.
void EnsureStandardDescriptors();

}  // namespace kelvara

#endif  // KELVARA_APP_FD_STREAM_H_
