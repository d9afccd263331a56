// The run's envelope: the bounds that the process itself holds for the whole
// run, around every line of code in it, the program's own and the libraries'
// (libcurl, c-ares, OpenSSL, the C library). The program's own accounting
// bounds what a reply can make the program do; the envelope catches whatever
// that accounting does not see, so that it ends as a failed fetch ends (one
// log line on standard error, exit status 0) instead of as growth or a hang.
//
// - Memory: the data limit (RLIMIT_DATA) is lowered to kDataLimitBytes at
//   start-up. An allocation past it fails: libcurl then answers
//   CURLE_OUT_OF_MEMORY, OpenSSL and c-ares an error of their own, the C
//   library a null pointer, and the program's own code std::bad_alloc; every
//   road ends in the log line ("out of memory", or the failed step's cause).
//   A std::bad_alloc that nothing catches ends the run the same way, through
//   the terminate handler.
// - Time: one deadline, kRunDeadlineSeconds after start-up, delivered as a
//   signal whatever the threads are doing (a blocking open of a FIFO, a read
//   that never returns). It covers fetching, decoding and laying out the
//   table. Its handler writes the log line with async-signal-safe calls only,
//   the time stamp from a UTC offset worked out beforehand, and ends the
//   process with status 0. Once the table's first byte is written the run is
//   committed: the deadline writes no line any more, and the drawing has
//   kDrawSeconds of its own, after which the process ends without a word. A
//   SIGALRM that is not the run's own timer's (one left pending by the parent,
//   say) is no deadline: the handler acts only once the bound has passed.
//
// Start-up only: call these on the main thread before any other thread exists.
#ifndef KELVARA_APP_RUN_ENVELOPE_H_
#define KELVARA_APP_RUN_ENVELOPE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara {

// The data limit: what the process may map privately and writably, its heap,
// thread stacks and writable data included. What it leaves out is the code
// and read-only data mapped from files (5.4 MiB resident in the static
// executable, 11.8 MiB in the shared build with its libraries) and the main
// stack (some 130 KiB in use): 160 MiB less 12 MiB of code and 4 MiB of stack,
// so that a run's resident memory stays under 160 MiB whatever runs in it.
inline constexpr std::uint64_t kDataLimitBytes = std::uint64_t{144} << 20;

// The deadline: above the 10 s connect and 30 s transfer bounds of the fetch,
// whose own log texts come first, with room for decoding and laying out the
// largest table; under 35 s from the process's start.
inline constexpr int kRunDeadlineSeconds = 34;

// The drawing's bound, from the table's first byte: its 256 MiB at the pace
// of a reader that keeps reading. A reader that takes no more past it gets
// part of the table and no log line.
inline constexpr int kDrawSeconds = 34;

// The cause in the deadline's log line.
inline constexpr std::string_view kDeadlineCause =
    "run exceeded its 34 s deadline";

// Lowers the soft and hard data limits to kDataLimitBytes, keeping a limit
// that is already lower (a test's `prlimit --data`), and makes an uncaught
// std::bad_alloc end the run with the log line "out of memory". Builds with
// AddressSanitizer keep their limit: its shadow memory is mapped up front and
// would count.
void CapMemory();

// The deadline's log message for the fetch of `request_url`:
// `Post "<request_url>": ` and kDeadlineCause.
std::string DeadlineMessage(std::string_view request_url);

// Arms the deadline, `seconds` from now (kRunDeadlineSeconds in the program),
// then loads the time zone (LoadTimeZone, app/host_files.h) within it and
// keeps the zone's UTC offset at the deadline for the handler's time stamp.
// When it passes before the run is committed (NoteTableStarted), the log line
// of DeadlineMessage(request_url) is written to standard error, unless the
// run's own has begun, and the process ends with status 0; a write of the line
// that blocks is given 2 s. Once committed, the run may draw for
// `draw_seconds` (kDrawSeconds) from the commit, and then ends with status 0
// and no line.
void StartDeadline(std::string_view request_url,
                   int seconds = kRunDeadlineSeconds,
                   int draw_seconds = kDrawSeconds);

// Tells the deadline that the run's own log line is being written: the
// deadline then ends the run without a second one. When the deadline's line
// has begun on another thread, waits for it to end the process instead of
// returning, so that no second line follows it.
void NoteLogLineStarted();

// Commits the run: the table is laid out whole and its first byte is next.
// From here on the deadline writes no log line (StartDeadline). When the
// deadline's line has begun on another thread, waits for it to end the
// process instead of returning, so that no table byte follows the line.
void NoteTableStarted();

// The room FormatStamp needs: any 64-bit year.
inline constexpr std::size_t kStampCapacity = 48;

// Writes the log line's time stamp "YYYY/MM/DD HH:MM:SS " for `local_seconds`,
// seconds since 1970-01-01 00:00:00 in local time (the proleptic Gregorian
// calendar, four digits of year at least), to `out`; returns its length.
// Async-signal-safe: pure arithmetic, no time zone.
std::size_t FormatStamp(std::int64_t local_seconds, char* out);

}  // namespace kelvara

#endif  // KELVARA_APP_RUN_ENVELOPE_H_
