#include "app/fd_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>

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
  void CloseRead() {
    if (fds_[0] >= 0) {
      ::close(fds_[0]);
    }
    fds_[0] = -1;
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

}  // namespace
}  // namespace kelvara
