#include "app/fd_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
    FdStreamBuf buf(pipe.write_fd(), /*line_buffered=*/false, /*capacity=*/16);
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

TEST(FdStreamBuf, IgnoresAReaderThatWentAway) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.CloseRead();
  FdStreamBuf buf(pipe.write_fd(), /*line_buffered=*/true);
  std::ostream out(&buf);
  out << "nobody reads this\n";
  out.flush();
  out << "nor this\n";
  EXPECT_TRUE(out.good());
}

// A non-blocking pipe that fills up is waited on, not given up: a reader that
// starts late gets every byte.
TEST(FdStreamBuf, WaitsForASlowReaderOfANonBlockingDescriptor) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.write_fd(), F_SETFL, O_NONBLOCK), 0);
  std::string want;
  for (int i = 0; want.size() < 1'000'000; ++i) {
    want += std::to_string(i) + "\n";
  }
  std::string got;
  std::thread reader([&pipe, &got] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char chunk[65536];
    ssize_t n = 0;
    while ((n = ::read(pipe.read_fd(), chunk, sizeof chunk)) > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
    }
  });
  {
    FdStreamBuf buf(pipe.write_fd(), /*line_buffered=*/false);
    std::ostream out(&buf);
    out << want;
  }
  pipe.CloseWrite();
  reader.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
}  // namespace kelvara
