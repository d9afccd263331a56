#include "app/run_envelope.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "app/host_files.h"
#include "app/log_line.h"
#include "feed/result.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVARA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARA_ADDRESS_SANITIZER 1
#endif
#endif

namespace kelvara {
namespace {

// A log entry made before it is needed, written by a signal or terminate
// handler: the message's bytes follow a slot that the time stamp fills from
// its end, so that the whole entry is one write.
struct PreparedEntry {
  char* buffer = nullptr;  // the slot, then the message
  std::size_t message_size = 0;
};

std::atomic<long> g_utc_offset{0};  // seconds east of UTC at the deadline

// Who writes to the standard streams: the handler and the run's own code agree
// on it through one atomic word, whichever thread the signal lands on.
enum class Streams : int {
  kOpen,          // nothing written yet: the deadline may write its line
  kOwnLine,       // the run's own log line
  kTable,         // the table: the run is committed, no log line after it
  kDeadlineLine,  // the deadline's log line
};
std::atomic<Streams> g_streams{Streams::kOpen};
// When the bound in force passes, in milliseconds of the monotonic clock since
// g_start_seconds: the deadline's, then, once the table has started, the
// drawing's.
long g_start_seconds = 0;  // set before the handler is installed
bool g_deadline_armed = false;
std::atomic<long> g_bound_end{0};
int g_draw_seconds = kDrawSeconds;  // set before the handler is installed
volatile std::sig_atomic_t g_deadline_fired = 0;
PreparedEntry g_deadline_entry;
// The entry of an uncaught std::bad_alloc: static, since the heap ran out.
char g_out_of_memory_entry[kStampCapacity + 64];

static_assert(std::atomic<long>::is_always_lock_free);
static_assert(std::atomic<Streams>::is_always_lock_free);

// Milliseconds of the monotonic clock since g_start_seconds.
// Async-signal-safe.
long MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<long>(now.tv_sec) - g_start_seconds) * 1000 +
         static_cast<long>(now.tv_nsec / 1'000'000);
}

// Moves the streams to `next` from any state but the deadline's line. Should
// the deadline hold them, its handler is writing on another thread and ends
// the process within its grace period: this waits for that.
// Async-signal-safe.
void TakeStreams(Streams next) {
  Streams current = g_streams.load();
  while (current != Streams::kDeadlineLine) {
    if (g_streams.compare_exchange_weak(current, next)) {
      return;
    }
  }
  for (;;) {
    ::pause();
  }
}

// Writes all of `size` bytes at `data` to `fd`, waiting for a non-blocking
// descriptor to take more; gives up on any other failure. Async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) {
        return;
      }
    } else {
      return;
    }
  }
}

// Stamps `entry` with the time now and writes it to standard error.
// Async-signal-safe.
void WriteEntry(const PreparedEntry& entry) {
  if (entry.buffer == nullptr) {
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char stamp[kStampCapacity];
  const std::size_t n = FormatStamp(
      static_cast<std::int64_t>(now.tv_sec) + g_utc_offset.load(), stamp);
  char* start = entry.buffer + kStampCapacity - n;
  std::memcpy(start, stamp, n);
  WriteAll(STDERR_FILENO, start, n + entry.message_size);
}

extern "C" void OnDeadline(int /*signal*/) {
  if (g_deadline_fired != 0) {
    _exit(0);  // the grace period of a line whose write blocked is over
  }
  // A SIGALRM before the bound has passed is not the run's timer: one left
  // pending by the parent, one sent from outside, or the deadline's expiry
  // once the table has started and the drawing's bound holds. The bound is
  // armed again for what is left of it.
  const long left = g_bound_end.load() - MonotonicMilliseconds();
  if (left > 0) {
    const int saved_errno = errno;
    ::alarm(static_cast<unsigned>((left + 999) / 1000));
    errno = saved_errno;
    return;
  }
  Streams current = Streams::kOpen;
  if (g_streams.compare_exchange_strong(current, Streams::kDeadlineLine)) {
    g_deadline_fired = 1;
    ::alarm(2);
    WriteEntry(g_deadline_entry);
  }
  // Otherwise the run's own line has begun and gets no second one, or the
  // drawing's bound has passed: a table once started is followed by no line.
  _exit(0);
}

[[noreturn]] void OnTerminate() {
  bool out_of_memory = false;
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    } catch (...) {
    }
  }
  if (!out_of_memory) {
    std::abort();
  }
  // Copies into a buffer that needs no heap: the heap is what ran out.
  std::size_t size = 0;
  for (std::string_view part :
       {kFetchFailedText, kOutOfMemory, std::string_view("\r\n")}) {
    std::memcpy(g_out_of_memory_entry + kStampCapacity + size, part.data(),
                part.size());
    size += part.size();
  }
  // A line after part of the table too, as RunKelvara writes one when memory
  // runs out while drawing; never a second line.
  Streams current = g_streams.load();
  while (current == Streams::kOpen || current == Streams::kTable) {
    if (g_streams.compare_exchange_weak(current, Streams::kOwnLine)) {
      WriteEntry({g_out_of_memory_entry, size});
      _exit(0);
    }
  }
  if (current == Streams::kDeadlineLine) {
    TakeStreams(Streams::kOwnLine);  // waits for the deadline's end
  }
  _exit(0);
}

// The entry of `message`, kept for the life of the process.
PreparedEntry PrepareEntry(std::string_view message) {
  const std::string text =
      std::string(kFetchFailedText).append(message).append("\r\n");
  char* buffer = new char[kStampCapacity + text.size()];
  text.copy(buffer + kStampCapacity, text.size());
  return {buffer, text.size()};
}

}  // namespace

void CapMemory() {
  g_streams.store(Streams::kOpen);
  std::set_terminate(OnTerminate);
#ifndef KELVARA_ADDRESS_SANITIZER
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) {
    return;
  }
  const auto cap = static_cast<rlim_t>(kDataLimitBytes);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > cap) {
    limit.rlim_cur = cap;
  }
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > cap) {
    limit.rlim_max = cap;
  }
  ::setrlimit(RLIMIT_DATA, &limit);
#endif
}

std::string DeadlineMessage(std::string_view request_url) {
  return std::string("Post \"")
      .append(request_url)
      .append("\": ")
      .append(kDeadlineCause);
}

void StartDeadline(std::string_view request_url, int seconds,
                   int draw_seconds) {
  g_deadline_entry = PrepareEntry(DeadlineMessage(request_url));
  g_streams.store(Streams::kOpen);
  g_draw_seconds = draw_seconds;
  // Taken before the timer is armed: when the timer expires the bound has
  // passed by this reckoning too.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  g_start_seconds = static_cast<long>(now.tv_sec);
  g_deadline_armed = true;
  g_bound_end.store(MonotonicMilliseconds() + 1000L * seconds);
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  // A second expiry runs the handler again while a blocked write holds the
  // first: it ends the process.
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  // A mask inherited from the parent must not hold the deadline back; the
  // threads that libraries start inherit this one. A SIGALRM the parent left
  // pending arrives here, before the bound, and is no deadline.
  ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  ::setitimer(ITIMER_REAL, &timer, nullptr);

  // The zone file may block or be huge: read it once the deadline runs.
  LoadTimeZone();
  const std::time_t at = std::time(nullptr) + seconds;
  std::tm local{};
  if (::localtime_r(&at, &local) != nullptr) {
    g_utc_offset.store(local.tm_gmtoff);
  }
}

void NoteLogLineStarted() { TakeStreams(Streams::kOwnLine); }

void NoteTableStarted() {
  // The drawing's bound is in force before the table is: an expiry in
  // between finds a bound not yet passed.
  if (g_deadline_armed) {
    g_bound_end.store(MonotonicMilliseconds() + 1000L * g_draw_seconds);
  }
  TakeStreams(Streams::kTable);
}

std::size_t FormatStamp(std::int64_t local_seconds, char* out) {
  // Days and seconds of the day, rounded towards the past.
  std::int64_t days = local_seconds / 86400;
  std::int64_t second_of_day = local_seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  // The civil date of a day count: eras of 400 years (146097 days), each
  // starting on 1 March, so that the leap day ends the year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                                    day_of_era / 36524 - day_of_era / 146096) /
                                   365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month =
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  std::size_t n = 0;
  const auto put_number = [&](std::int64_t value, int width) {
    char digits[24];
    int count = 0;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0 || count < width);
    if (value < 0) {
      out[n++] = '-';
    }
    while (count > 0) {
      out[n++] = digits[--count];
    }
  };
  put_number(year, 4);
  out[n++] = '/';
  put_number(month, 2);
  out[n++] = '/';
  put_number(day, 2);
  out[n++] = ' ';
  put_number(second_of_day / 3600, 2);
  out[n++] = ':';
  put_number(second_of_day / 60 % 60, 2);
  out[n++] = ':';
  put_number(second_of_day % 60, 2);
  out[n++] = ' ';
  return n;
}

}  // namespace kelvara
