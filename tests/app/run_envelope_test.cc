#include "app/run_envelope.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include "app/fd_stream.h"
#include "app/run.h"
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

using Clock = std::chrono::steady_clock;

// Waits for child `pid` up to `until` and kills it then, unless `reaped` says
// an earlier wait for it returned already, with `status`. Returns its exit
// status, or -1 when it did not exit by itself.
int ExitStatusBy(pid_t pid, Clock::time_point until, pid_t reaped = 0,
                 int status = 0) {
  while (reaped == 0 && (reaped = waitpid(pid, &status, WNOHANG)) == 0 &&
         Clock::now() < until) {
    usleep(10'000);
  }
  if (reaped == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  const Clock::time_point until =
      Clock::now() + std::chrono::seconds(bound_seconds);
  char buffer[4096];
  for (;;) {
    pollfd readable{fds[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - Clock::now())
                          .count();
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) != 1) {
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
  run.status = ExitStatusBy(pid, until);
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

// What a run in a child process wrote to standard output and standard error,
// read from pipes that nothing reads for `read_after` seconds (or, with
// `after_exit`, until the child has ended), and its exit status; the child is
// killed after `bound_seconds`.
struct ReadLate {
  double read_after = 0;
  bool after_exit = false;
};
struct RunOutput {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when it did not exit by itself
};

RunOutput RunWithReader(const std::function<void()>& body, ReadLate reader,
                        int bound_seconds) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    body();
    _exit(99);  // the body should have ended the process itself
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  const Clock::time_point until =
      Clock::now() + std::chrono::seconds(bound_seconds);
  RunOutput run;
  int status = 0;
  pid_t reaped = 0;
  const auto reap = [&] {
    if (reaped == 0) {
      reaped = waitpid(pid, &status, WNOHANG);
    }
    return reaped != 0;
  };
  const Clock::time_point read_from =
      Clock::now() +
      std::chrono::milliseconds(static_cast<int>(reader.read_after * 1000));
  while (Clock::now() < until &&
         (reader.after_exit ? !reap() : Clock::now() < read_from)) {
    usleep(10'000);
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0 && Clock::now() < until) {
    if (poll(fds, 2, 100) <= 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) {
      close(fd.fd);
    }
  }
  run.status = ExitStatusBy(pid, until, reaped, status);
  return run;
}

// Where the deadline lands in a run, and what the run must show for it.
struct Landing {
  const char* name;
  double sleep_before_records;  // seconds
  std::size_t records_before_pause;
  double pause_seconds;  // after the first records
  ReadLate reader;
  enum Want { kLogLine, kWholeTable, kPartOfTheTableAlone } want;
};

// A table of kRecords rows: several times what a pipe and the output buffer
// hold, so that its drawing blocks on a reader that does not read.
constexpr std::size_t kRecords = 3000;
constexpr int kShortDeadline = 1;
constexpr int kShortDraw = 2;

[[noreturn]] void RunToTheDeadline(const Landing& landing) {
  StartDeadline("https://localhost:1/exchanges/ns/getLatest", kShortDeadline,
                kShortDraw);
  {
    StandardStreams streams(STDOUT_FILENO, STDERR_FILENO);
    const auto sleep = [](double seconds) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    };
    RunKelvara(
        CommandLine{}, BannerSettings{},
        [&](RecordSink& records) -> std::optional<Error> {
          sleep(landing.sleep_before_records);
          records.StartData();
          for (std::size_t i = 0; i < kRecords; ++i) {
            if (i == landing.records_before_pause) {
              sleep(landing.pause_seconds);
            }
            GetLatestData& record = records.NextRecord();
            record = GetLatestData{};
            record.CurrencyCHName = "美元";
            record.CurrencyENName = "USD";
            record.ForeignBuy = "710.52";
            record.PublishDate = "2026-12-16";
            record.PublishTime = "10:30:00";
            if (std::optional<Error> refused =
                    records.EndRecord(ShownTextsOf(record))) {
              return refused;
            }
          }
          if (landing.records_before_pause == kRecords) {
            sleep(landing.pause_seconds);
          }
          return std::nullopt;
        },
        [] { return std::tm{}; }, streams.out(), streams.err());
  }
  _exit(0);
}

// The deadline covers fetching, decoding and laying out the table; once the
// table's first byte is written it writes no line, and the drawing has a bound
// of its own. Standard output holds the whole table or nothing, standard error
// at most one line, wherever the deadline lands.
TEST(Deadline, LeavesTheTableWholeOrAbsentWhereverItLands) {
  const Landing landings[] = {
      {"before decoding", 2, 0, 0, {}, Landing::kLogLine},
      {"while decoding", 0, kRecords / 2, 2, {}, Landing::kLogLine},
      {"after decoding, before the layout",
       0,
       kRecords,
       2,
       {},
       Landing::kLogLine},
      // Committed at 0.5 s; the deadline at 1 s finds the drawing blocked on
      // a reader that starts at 1.8 s, before the drawing's bound at 2.5 s.
      {"while drawing", 0.5, 0, 0, {1.8, false}, Landing::kWholeTable},
      // A reader that takes nothing until the run has ended: the drawing's
      // bound ends it, with no line after the table's bytes.
      {"while drawing to a reader that never reads",
       0,
       0,
       0,
       {0, true},
       Landing::kPartOfTheTableAlone},
  };
  const std::string notes =
      "备注：\n1. 单位：人民币/100外币。\n"
      "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";
  for (const Landing& landing : landings) {
    SCOPED_TRACE(landing.name);
    const RunOutput run = RunWithReader(
        [&landing] { RunToTheDeadline(landing); }, landing.reader, 20);
    EXPECT_EQ(run.status, 0);
    const auto lines = std::count(run.out.begin(), run.out.end(), '\n');
    switch (landing.want) {
      case Landing::kLogLine: {
        EXPECT_EQ(run.out, "");
        std::smatch line;
        ASSERT_TRUE(std::regex_match(run.err, line, kStampedLine)) << run.err;
        EXPECT_EQ(line[1],
                  "Post \"https://localhost:1/exchanges/ns/getLatest\": "
                  "run exceeded its 34 s deadline");
        break;
      }
      case Landing::kWholeTable:
        EXPECT_EQ(run.err, "");
        // Borders above, below and under the header, the header, the rows,
        // and the three note lines.
        EXPECT_EQ(lines, static_cast<long>(kRecords + 4 + 3));
        EXPECT_TRUE(run.out.ends_with(notes)) << run.out.substr(0, 200);
        break;
      case Landing::kPartOfTheTableAlone:
        EXPECT_EQ(run.err, "");
        EXPECT_GT(lines, 0);
        EXPECT_LT(lines, static_cast<long>(kRecords + 4));
        EXPECT_TRUE(run.out.starts_with("+")) << run.out.substr(0, 200);
        break;
    }
  }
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
