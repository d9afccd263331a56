#include "app/fd_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace kelvara {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    CloseRead();
    if (fds_[1] >= 0) {
      ::close(fds_[1]);
    }
  }
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }
  void CloseWrite() {
    if (fds_[1] >= 0) {
      ::close(fds_[1]);
    }
    fds_[1] = -1;
  }
  void CloseRead() {
    if (fds_[0] >= 0) {
      ::close(fds_[0]);
    }
    fds_[0] = -1;
  }
  // What has reached the pipe so far, without waiting and without closing the
  // write end.
  std::string ReadNow() {
    EXPECT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    std::string out(65536, '\0');
    const ssize_t n = ::read(fds_[0], out.data(), out.size());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }
  // Everything written so far; REQUIRES: less than the pipe's capacity is
  // pending.
  std::string Pending() {
    std::string out(65536, '\0');
    ::close(fds_[1]);
    fds_[1] = -1;
    const ssize_t n = ::read(fds_[0], out.data(), out.size());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(FdStreamBuf, HoldsOutputUntilFlushedWhenFullyBuffered) {
  Pipe pipe;
  {
    FdStreamBuf buf(pipe.write_fd(), /*line_buffered=*/false, /*group=*/nullptr,
                    /*capacity=*/16);
    std::ostream out(&buf);
    out << "line one\n"
        << "a longer second line that overflows\n"
        << 'x';
  }
  EXPECT_EQ(pipe.Pending(), "line one\na longer second line that overflows\nx");
}

TEST(FdStreamBuf, WritesEachCompletedLineAtOnceWhenLineBuffered) {
  for (const bool line_buffered : {true, false}) {
    SCOPED_TRACE(line_buffered ? "line buffered" : "fully buffered");
    Pipe pipe;
    {
      FdStreamBuf buf(pipe.write_fd(), line_buffered);
      std::ostream out(&buf);
      out << "first line\n";
      EXPECT_EQ(pipe.ReadNow(), line_buffered ? "first line\n" : "");
      out << "a part";
      EXPECT_EQ(pipe.ReadNow(), "");
      out << " of a line\nand the next";  // a line ends inside the write
      EXPECT_EQ(pipe.ReadNow(),
                line_buffered ? "a part of a line\nand the next" : "");
      out << '\n';
      EXPECT_EQ(pipe.ReadNow(), line_buffered ? "\n" : "");
    }
    EXPECT_EQ(pipe.ReadNow(), line_buffered ? ""
                                            : "first line\na part of a line\n"
                                              "and the next\n");
  }
}

// Fills the pipe behind the non-blocking descriptor `fd` until it takes no
// more; returns the bytes written.
std::string Fill(int fd) {
  std::string written;
  const std::string chunk(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n <= 0) {
      EXPECT_EQ(errno, EAGAIN);
      return written;
    }
    written.append(chunk, 0, static_cast<std::size_t>(n));
  }
}

// Reads `fd` until end of file, from a thread that starts `delay` late.
class LateReader {
 public:
  LateReader(int fd, std::chrono::milliseconds delay)
      : thread_([this, fd, delay] {
          std::this_thread::sleep_for(delay);
          char chunk[65536];
          ssize_t n = 0;
          while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            got_.append(chunk, static_cast<std::size_t>(n));
          }
        }) {}
  ~LateReader() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  LateReader(const LateReader&) = delete;
  LateReader& operator=(const LateReader&) = delete;

  // REQUIRES: every write end of the pipe is closed, or soon will be.
  std::string Join() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
  std::thread thread_;
};

// A reader that goes away ends that stream's output quietly (the write fails
// with EPIPE), and only that stream's: standard error still tells its line.
TEST(StandardStreams, AReaderThatWentAwayEndsOnlyItsOwnStream) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe out_pipe;
  Pipe err_pipe;
  {
    StandardStreams streams(out_pipe.write_fd(), err_pipe.write_fd());
    streams.out() << "seen\n" << std::flush;
    EXPECT_EQ(out_pipe.ReadNow(), "seen\n");
    out_pipe.CloseRead();
    streams.out() << "nobody reads this\n" << std::flush;
    streams.out() << "nor this\n";
    streams.err() << "still told\n";
  }
  EXPECT_EQ(err_pipe.Pending(), "still told\n");
}

// A non-blocking pipe that fills up is waited on, not given up, on standard
// output and standard error alike: a reader that starts late gets every byte,
// a long log line with its CR LF included.
TEST(StandardStreams, WaitForASlowReaderOfANonBlockingDescriptor) {
  std::string want;
  for (int i = 0; want.size() < 1'000'000; ++i) {
    want += std::to_string(i) + "\n";
  }
  want += "\r\n";
  for (const bool on_err : {false, true}) {
    SCOPED_TRACE(on_err ? "standard error" : "standard output");
    Pipe pipe;
    Pipe other;
    ASSERT_EQ(::fcntl(pipe.write_fd(), F_SETFL, O_NONBLOCK), 0);
    LateReader reader(pipe.read_fd(), std::chrono::milliseconds(300));
    {
      StandardStreams streams(on_err ? other.write_fd() : pipe.write_fd(),
                              on_err ? pipe.write_fd() : other.write_fd());
      std::ostream& stream = on_err ? streams.err() : streams.out();
      stream.write(want.data(), static_cast<std::streamsize>(want.size()));
      stream.flush();
    }
    pipe.CloseWrite();
    const std::string got = reader.Join();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// Stand-ins for poll(2) whose wait can never succeed. Each counts its calls
// and, should the buffer poll on and on, closes the read end of `spin_breaker`
// at the hundredth call, so that the next write fails with EPIPE and the test
// ends instead of hanging.
int poll_calls = 0;
Pipe* spin_breaker = nullptr;

void CountPoll() {
  if (++poll_calls == 100 && spin_breaker != nullptr) {
    spin_breaker->CloseRead();
  }
}

int PollFails(pollfd* /*fds*/, nfds_t /*count*/, int /*timeout*/) {
  CountPoll();
  errno = ENOMEM;
  return -1;
}

int PollNamesAClosedDescriptor(pollfd* fds, nfds_t /*count*/, int /*timeout*/) {
  CountPoll();
  fds[0].revents = POLLNVAL;
  return 1;
}

// An error reported while the writes still say "try again".
int PollReportsAnErrorOnly(pollfd* fds, nfds_t /*count*/, int /*timeout*/) {
  CountPoll();
  fds[0].revents = POLLERR;
  return 1;
}

// A wait that cannot succeed would fail again on every try: output ends, on
// both streams, after one poll, rather than spin between write and poll.
TEST(StandardStreams, AFailedWaitEndsBothStreams) {
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    PollFunction poll;
  };
  const Case cases[] = {
      {"poll fails", PollFails},
      {"poll names a closed descriptor", PollNamesAClosedDescriptor},
      {"poll reports an error, the write says try again",
       PollReportsAnErrorOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe out_pipe;
    Pipe err_pipe;
    ASSERT_EQ(::fcntl(out_pipe.write_fd(), F_SETFL, O_NONBLOCK), 0);
    const std::string filled = Fill(out_pipe.write_fd());
    poll_calls = 0;
    spin_breaker = &out_pipe;
    {
      StandardStreams streams(out_pipe.write_fd(), err_pipe.write_fd(), c.poll);
      streams.out() << "never written\n" << std::flush;
      streams.err() << "not told either\n";
      streams.out() << "nor this\n";
    }
    spin_breaker = nullptr;
    EXPECT_EQ(poll_calls, 1);
    EXPECT_EQ(err_pipe.Pending(), "");
    out_pipe.CloseWrite();
    const std::string got =
        LateReader(out_pipe.read_fd(), std::chrono::milliseconds(0)).Join();
    EXPECT_EQ(got.size(), filled.size());
    EXPECT_TRUE(got == filled);  // nothing after the bytes written before
  }
}

}  // namespace
}  // namespace kelvara
