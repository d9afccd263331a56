#include "app/fd_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvara {

FdStreamBuf::FdStreamBuf(int fd, bool line_buffered, std::size_t capacity)
    : fd_(fd), line_buffered_(line_buffered), buffer_(capacity) {
  Emptied();
}

FdStreamBuf::~FdStreamBuf() { Drain(); }

void FdStreamBuf::Emptied() {
  used_ = 0;
  if (line_buffered_) {
    // No put area: every character comes through overflow() or xsputn(),
    // which see each line feed.
    setp(nullptr, nullptr);
  } else {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
}

std::size_t FdStreamBuf::Buffered() const {
  return line_buffered_ ? used_ : static_cast<std::size_t>(pptr() - pbase());
}

void FdStreamBuf::Advance(std::size_t n) {
  if (line_buffered_) {
    used_ += n;
  } else {
    pbump(static_cast<int>(n));
  }
}

void FdStreamBuf::Drain() {
  const char* p = buffer_.data();
  std::size_t left = Buffered();
  while (left > 0 && !failed_) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor (another process may have set O_NONBLOCK
      // on what it shares with us) whose reader is slow: wait until it takes
      // more. POLLERR or POLLHUP comes back as a failed write next.
      pollfd writable{fd_, POLLOUT, 0};
      while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    if (n <= 0) {
      // The reader is gone or the descriptor is closed: later output is dropped
      // too.
      failed_ = true;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  Emptied();
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) {
    Drain();
    return traits_type::not_eof(ch);
  }
  if (Buffered() == buffer_.size()) {
    Drain();
  }
  const char c = traits_type::to_char_type(ch);
  buffer_[Buffered()] = c;
  Advance(1);
  if (line_buffered_ && c == '\n') {
    Drain();
  }
  return ch;
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t done = 0; done < size;) {
    if (Buffered() == buffer_.size()) {
      Drain();
    }
    const std::size_t chunk =
        std::min(size - done, buffer_.size() - Buffered());
    std::memcpy(buffer_.data() + Buffered(), s + done, chunk);
    Advance(chunk);
    done += chunk;
  }
  if (line_buffered_ && size > 0 && std::memchr(s, '\n', size) != nullptr) {
    Drain();
  }
  return n;
}

int FdStreamBuf::sync() {
  Drain();
  return 0;
}

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() returns the lowest free descriptor, which is `fd`.
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) {
        ::close(opened);
      }
    }
  }
}

}  // namespace kelvara
