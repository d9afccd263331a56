#include "app/fd_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kelvara {

namespace {

enum class Wait {
  kRoom,    // the descriptor takes more bytes
  kNoRoom,  // an error or hang-up is pending: the next write tells which
  kFailed,  // poll failed, or the descriptor is not open
};

// Waits until `fd` takes more bytes, through any number of signals.
Wait WaitForRoom(int fd, PollFunction poll) {
  pollfd writable{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = poll(&writable, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0 || (writable.revents & POLLNVAL) != 0) {
    return Wait::kFailed;
  }
  return (writable.revents & POLLOUT) != 0 ? Wait::kRoom : Wait::kNoRoom;
}

}  // namespace

FdStreamBuf::FdStreamBuf(int fd, bool line_buffered, OutputEnd* group,
                         std::size_t capacity, PollFunction poll)
    : fd_(fd),
      line_buffered_(line_buffered),
      group_(group),
      poll_(poll),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity)),
      capacity_(capacity) {
  Emptied();
}

FdStreamBuf::~FdStreamBuf() { Drain(); }

bool FdStreamBuf::Ended() const {
  return failed_ || (group_ != nullptr && group_->ended);
}

void FdStreamBuf::Emptied() {
  used_ = 0;
  if (line_buffered_) {
    // No put area: every character comes through overflow() or xsputn(),
    // which see each line feed.
    setp(nullptr, nullptr);
  } else {
    setp(buffer_.get(), buffer_.get() + capacity_);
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
  const char* p = buffer_.get();
  std::size_t left = Buffered();
  // Whether the last wait said there was room; a descriptor that reports
  // neither room nor a write error would otherwise be polled forever.
  bool room = true;
  while (left > 0 && !Ended()) {
    const ssize_t n = ::write(fd_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      room = true;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor (another process may have set O_NONBLOCK
      // on what it shares with us) whose reader is slow: wait until it takes
      // more. POLLERR or POLLHUP comes back as a failed write next.
      const Wait wait = room ? WaitForRoom(fd_, poll_) : Wait::kFailed;
      if (wait == Wait::kFailed) {
        if (group_ != nullptr) {
          group_->ended = true;
        }
        failed_ = true;
        break;
      }
      room = wait == Wait::kRoom;
      continue;
    }
    // The reader is gone (EPIPE), the file system is full (ENOSPC), the file
    // has reached the file-size limit (EFBIG), or the descriptor is closed:
    // later output is dropped too (IgnoreOutputSignals).
    failed_ = true;
  }
  Emptied();
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) {
    Drain();
    return traits_type::not_eof(ch);
  }
  if (Buffered() == capacity_) {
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
    if (Buffered() == capacity_) {
      Drain();
    }
    const std::size_t chunk = std::min(size - done, capacity_ - Buffered());
    std::memcpy(buffer_.get() + Buffered(), s + done, chunk);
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

StandardStreams::StandardStreams(int out_fd, int err_fd, PollFunction poll)
    : out_buf_(out_fd, /*line_buffered=*/::isatty(out_fd) == 1, &end_,
               kStreamCapacity, poll),
      err_buf_(err_fd, /*line_buffered=*/false, &end_, kStreamCapacity, poll),
      out_(&out_buf_),
      err_(&err_buf_) {
  err_.setf(std::ios::unitbuf);
}

void IgnoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
