#include "app/run_envelope.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <string_view>

#include "feed/rate_feed.h"
#include "tests/support/scoped_temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVARA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace kelvara {
namespace {

using testing::ScopedTempDir;

std::string Stamp(std::int64_t seconds) {
  char out[kStampCapacity];
  return std::string(out, FormatStamp(seconds, out));
}

TEST(FormatStamp, WritesTheCivilDateAndTimeOfASecondCount) {
  struct Case {
    std::int64_t seconds;
    const char* want;
  };
  const Case cases[] = {
      {0, "1970/01/01 00:00:00 "},
      {-1, "1969/12/31 23:59:59 "},
      {951782400, "2000/02/29 00:00:00 "},  // a leap day of a 400th year
      {951868799, "2000/02/29 23:59:59 "},
      {4102444800, "2100/01/01 00:00:00 "},
      {4107542400, "2100/03/01 00:00:00 "},  // 2100 has no leap day
      {1797330600, "2026/12/15 10:30:00 "},
      {253402300799, "9999/12/31 23:59:59 "},
      {253402300800, "10000/01/01 00:00:00 "},
      {-62135596800, "0001/01/01 00:00:00 "},
      {-62135596801, "0000/12/31 23:59:59 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Stamp(c.seconds), c.want);
  }
}

TEST(FormatStamp, AgreesWithTheCLibrarysUtcCalendar) {
  // Every 7 days and 1 hour 1 minute 1 second from 1900 to 2200.
  for (std::int64_t s = -2208988800; s < 7258118400; s += 7 * 86400 + 3661) {
    const auto t = static_cast<std::time_t>(s);
    std::tm utc{};
    ASSERT_NE(gmtime_r(&t, &utc), nullptr);
    char want[64];
    std::snprintf(want, sizeof want, "%04d/%02d/%02d %02d:%02d:%02d ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    ASSERT_EQ(Stamp(s), want) << s;
  }
}

TEST(DeadlineMessage, NamesTheRequestLikeTheFetchsOtherErrors) {
  EXPECT_EQ(DeadlineMessage(RateRequestUrl({"localhost:1", "", {}})),
            "Post \"https://localhost:1/exchanges/ns/getLatest\": run exceeded "
            "its 34 s deadline");
}

// What a child process wrote to standard error and its exit status, once
// `body` has run in it; the child is killed after `bound_seconds`.
struct ChildRun {
  std::string err;
  int status = -1;  // the exit status, or -1 when it did not exit by itself
};

ChildRun RunInChild(const std::function<void()>& body, int bound_seconds) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    body();
    _exit(99);  // the body should have ended the process itself
  }
  close(fds[1]);
  ChildRun run;
  const std::time_t until = std::time(nullptr) + bound_seconds;
  char buffer[4096];
  for (;;) {
    pollfd readable{fds[0], POLLIN, 0};
    const auto left = static_cast<int>(until - std::time(nullptr));
    if (left <= 0 || poll(&readable, 1, left * 1000) != 1) {
      break;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The pipe ends as the child exits: it is reaped at once, or killed at the
  // bound.
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::time(nullptr) <= until) {
    usleep(10'000);
  }
  if (reaped == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

const std::regex kStampedLine(
    R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 获取工商银行牌价错误：(.*)\r\n)");

// The deadline ends a run whose thread is blocked inside the C library: here
// the time zone loader, opening a FIFO that no one writes to.
TEST(Deadline, EndsARunBlockedInALibrarysOpenOfAFifo) {
  ScopedTempDir dir;
  const std::string fifo = (dir.path() / "zone").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::time_t start = std::time(nullptr);
  const ChildRun run = RunInChild(
      [&fifo] {
        setenv("TZ", "UTC0", 1);
        StartDeadline("https://localhost:1/exchanges/ns/getLatest", 1);
        setenv("TZ", fifo.c_str(), 1);  // read again by the next call
        const std::time_t now = std::time(nullptr);
        (void)std::localtime(&now);
      },
      20);
  EXPECT_LE(std::time(nullptr) - start, 10);
  EXPECT_EQ(run.status, 0);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(run.err, line, kStampedLine)) << run.err;
  EXPECT_EQ(line[1],
            "Post \"https://localhost:1/exchanges/ns/getLatest\": "
            "run exceeded its 34 s deadline");
}

TEST(Deadline, AddsNoLineToTheRunsOwn) {
  const ChildRun run = RunInChild(
      [] {
        StartDeadline("https://localhost:1/exchanges/ns/getLatest", 1);
        NoteLogLineStarted();
        pause();
      },
      20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(CapMemory, LowersTheDataLimitAndKeepsALowerOne) {
#ifdef KELVARA_TEST_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory keeps its limit";
#else
  struct Case {
    const char* name;
    rlim_t before;
    rlim_t want;
  };
  if (!std::string_view(KELVARA_TEST_EMULATOR).empty()) {
    GTEST_SKIP() << "qemu-user takes RLIMIT_DATA but does not apply it";
  }
  constexpr rlim_t kCap = rlim_t{144} << 20;  // README "Limits"
  const Case cases[] = {
      {"unlimited", RLIM_INFINITY, kCap},
      {"higher", kCap * 2, kCap},
      {"lower", kCap / 2, kCap / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = RunInChild(
        [&c] {
          rlimit limit{c.before, c.before};
          if (setrlimit(RLIMIT_DATA, &limit) != 0) {
            _exit(2);
          }
          CapMemory();
          getrlimit(RLIMIT_DATA, &limit);
          _exit(limit.rlim_cur == c.want && limit.rlim_max == c.want ? 0 : 1);
        },
        20);
    EXPECT_EQ(run.status, 0);
  }
#endif
}

void Throw() { throw std::bad_alloc(); }
void (*volatile g_throw)() = Throw;
void ThrowFromNoexcept() noexcept { g_throw(); }

// A std::bad_alloc that nothing catches (in a destructor, a callback, before
// the run's own handler) ends the run as memory running out does elsewhere.
TEST(CapMemory, EndsAnUncaughtBadAllocWithTheLogLine) {
  const ChildRun run = RunInChild(
      [] {
        CapMemory();
        ThrowFromNoexcept();
      },
      20);
  EXPECT_EQ(run.status, 0);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(run.err, line, kStampedLine)) << run.err;
  EXPECT_EQ(line[1], "out of memory");
}

}  // namespace
}  // namespace kelvara
